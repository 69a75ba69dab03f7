// The list kept on disk while the program runs, and its restoring after a
// run that did not end normally or was ended during a batch (see
// SessionJournal.h).
#include <QFile>
#include <QFileInfo>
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

std::vector<TJournalRow> TForm1::JournalRows() const {
  std::vector<TJournalRow> rows;
  rows.reserve(static_cast<std::size_t>(ListView1->topLevelItemCount()));
  for (int index = 0; index < ListView1->topLevelItemCount(); ++index) {
    const QTreeWidgetItem* item = ListView1->topLevelItem(index);
    TJournalRow row;
    for (int column = 0; column < ListColumnCount; ++column) row.Cells << item->text(column);
    row.Reason = item->toolTip(colProgress);
    row.Checked = item->checkState(colFileName) == Qt::Checked;
    row.FolderRoot = item->data(colFileName, FolderRootRole).toString();
    if (item->data(colProgress, CutShortRole).toBool()) {
      // The program's end stopped it, not the user: it waits again.
      row.Cells[colProgress].clear();
      row.Cells[colFrames].clear();
      row.Reason.clear();
      row.CutShortOutput = item->data(colOutput, CutShortRole).toString();
    }
    rows.push_back(std::move(row));
  }
  return rows;
}

void TForm1::WriteJournalNow() {
  JournalPending_ = false;
  if (!RestoreOffered_ || JournalClosed_) return;
  WriteJournal(JournalRows());
  SaveSettings(SettingControls());
  SaveWindowSettings(*this);
}

void TForm1::MarkRunningRowsCutShort() {
  BatchCutShort_ = true;
  // Between two rows no row holds a slot.
  for (int slot = 0; slot < static_cast<int>(BatchSlots_.size()); ++slot)
    if (Runner_.SlotRow(slot) >= 0 && BatchSlots_[static_cast<std::size_t>(slot)]->Item)
      BatchSlots_[static_cast<std::size_t>(slot)]->Item->setData(colProgress, CutShortRole, true);
}

void TForm1::OfferRestore() {
  if (RestoreOffered_) return;
  RestoreOffered_ = true;
  const TLastRun run = std::move(LastRun_);
  const QString question = run.End == reCutShort ? QStringLiteral(
                                                       "Vexlune was closed during a conversion last time.\n"
                                                       "Restore its list of %1 files?") :
                                                   QStringLiteral(
                                                       "Vexlune did not end normally last time.\n"
                                                       "Restore its list of %1 files?");
  RestoreAsking_ = true;
  const bool restore = !run.Rows.empty() && Dialogs.AskYesNo(this, question.arg(run.Rows.size()));
  RestoreAsking_ = false;
  if (JournalClosed_) return;  // closed while asking: the list stays as it was
  if (restore) {
    for (const TJournalRow& row : run.Rows) {
      auto* item = new QTreeWidgetItem;
      item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
      for (int column = 0; column < ListColumnCount && column < row.Cells.size(); ++column)
        item->setText(column, row.Cells[column]);
      for (int column = colVideoSize; column < ListColumnCount; ++column)
        item->setTextAlignment(column, Qt::AlignCenter);
      item->setToolTip(colFileName, row.Cells.first());
      if (!row.FolderRoot.isEmpty()) item->setData(colFileName, FolderRootRole, row.FolderRoot);
      // Done rows stay done; a row that was converting waits again.
      const QString state = RestoredState(item->text(colProgress));
      item->setText(colProgress, state);
      if (!state.isEmpty()) item->setToolTip(colProgress, row.Reason);
      if (state.isEmpty()) item->setText(colFrames, QString());
      item->setCheckState(colFileName, row.Checked ? Qt::Checked : Qt::Unchecked);
      ListView1->addTopLevelItem(item);
    }
    OfferToDeleteCutShortOutputs(run.Rows);
  }
  // This run's journal starts from the list as it is now.
  WriteJournalNow();
}

void TForm1::OfferToDeleteCutShortOutputs(const std::vector<TJournalRow>& rows) {
  // Only files still there; a file the user has since removed or renamed
  // is not asked about.
  QStringList files;
  for (const TJournalRow& row : rows)
    if (!row.CutShortOutput.isEmpty() && QFileInfo(row.CutShortOutput).isFile() && !files.contains(row.CutShortOutput))
      files << row.CutShortOutput;
  if (files.isEmpty()) return;
  const bool one = files.size() == 1;
  const QString text =
      (one ? QStringLiteral("The conversion that was stopped when Vexlune closed left this file:") :
             QStringLiteral("The conversions that were stopped when Vexlune closed left these files:")) +
      QStringLiteral("\n\n") + files.join(QLatin1Char('\n')) + QStringLiteral("\n\n") +
      (one ? QStringLiteral("It holds only the start of the conversion. Delete it before converting "
                            "again?") :
             QStringLiteral("They hold only the start of the conversions. Delete them before "
                            "converting again?"));
  if (!Dialogs.AskYesNo(this, text)) return;
  QStringList failed;
  for (const QString& path : files) {
    QFile file(path);
    if (!file.remove()) failed << path + QStringLiteral(" (") + file.errorString() + QLatin1Char(')');
  }
  if (!failed.isEmpty())
    Dialogs.ShowMessage(this, QStringLiteral("These files could not be deleted:\n\n") + failed.join(QLatin1Char('\n')),
                        miInformation);
}

}  // namespace vx
