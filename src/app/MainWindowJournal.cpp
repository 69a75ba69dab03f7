// The list kept on disk while the program runs, and its restoring after a
// run that did not end normally (see SessionJournal.h).
#include <QMetaObject>
#include <QTreeWidget>
#include <utility>

#include "app/MainWindow.h"
#include "app/RowCells.h"
#include "app/SessionJournal.h"
#include "app/UserDialogs.h"
#include "app/WindowSettings.h"

namespace vx {

void TForm1::JournalChanged() {
  // Nothing is written before the stored choices are in the controls, or
  // the defaults would overwrite them.
  if (!RestoreOffered_ || JournalPending_) return;
  JournalPending_ = true;
  QMetaObject::invokeMethod(
      this, [this] { WriteJournalNow(); }, Qt::QueuedConnection);
}

void TForm1::WriteJournalNow() {
  JournalPending_ = false;
  if (!RestoreOffered_ || JournalClosed_) return;
  std::vector<TJournalRow> rows;
  rows.reserve(static_cast<std::size_t>(ListView1->topLevelItemCount()));
  for (int index = 0; index < ListView1->topLevelItemCount(); ++index) {
    const QTreeWidgetItem* item = ListView1->topLevelItem(index);
    TJournalRow row;
    for (int column = 0; column < ListColumnCount; ++column) row.Cells << item->text(column);
    row.Reason = item->toolTip(colProgress);
    row.Checked = item->checkState(colFileName) == Qt::Checked;
    rows.push_back(std::move(row));
  }
  WriteJournal(rows);
  SaveSettings(SettingControls());
  SaveWindowSettings(*this);
}

void TForm1::OfferRestore() {
  if (RestoreOffered_) return;
  RestoreOffered_ = true;
  const std::vector<TJournalRow> rows = std::move(CrashedRows_);
  if (!rows.empty() && Dialogs.AskYesNo(this, QStringLiteral("Vexlune did not end normally last time.\n"
                                                             "Restore its list of %1 files?")
                                                  .arg(rows.size()))) {
    for (const TJournalRow& row : rows) {
      auto* item = new QTreeWidgetItem;
      item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
      for (int column = 0; column < ListColumnCount && column < row.Cells.size(); ++column)
        item->setText(column, row.Cells[column]);
      for (int column = colVideoSize; column < ListColumnCount; ++column)
        item->setTextAlignment(column, Qt::AlignCenter);
      item->setToolTip(colFileName, row.Cells.first());
      // Done rows stay done; a row that was converting waits again.
      const QString state = RestoredState(item->text(colProgress));
      item->setText(colProgress, state);
      if (!state.isEmpty()) item->setToolTip(colProgress, row.Reason);
      if (state.isEmpty()) item->setText(colFrames, QString());
      item->setCheckState(colFileName, row.Checked ? Qt::Checked : Qt::Unchecked);
      ListView1->addTopLevelItem(item);
    }
  }
  // This run's journal starts from the list as it is now.
  WriteJournalNow();
}

}  // namespace vx
