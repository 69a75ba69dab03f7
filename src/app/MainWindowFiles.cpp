// The rows of the file list: adding files (dialog or drop) with their
// details, removing, checking, and the folder for the outputs.
#include <QCoreApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QLineEdit>
#include <QMimeData>
#include <QTreeWidget>
#include <QUrl>
#include <exception>

#include "app/DroppedPaths.h"
#include "app/MainWindow.h"
#include "app/RowCells.h"
#include "app/Settings.h"
#include "app/SingleInstance.h"
#include "app/UserDialogs.h"
#include "component/BackgroundThread.h"
#include "profiles/Catalogue.h"

namespace vx {

namespace {

QTreeWidgetItem* NewRow(const QString& path) {
  auto* item = new QTreeWidgetItem;
  item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
  item->setText(colFileName, path);
  item->setToolTip(colFileName, path);
  item->setCheckState(colFileName, Qt::Checked);
  for (int column = colVideoSize; column < ListColumnCount; ++column) item->setTextAlignment(column, Qt::AlignCenter);
  return item;
}

}  // namespace

void TForm1::ButtonAddFileClick() {
  // Adding runs the event loop between files; a second start would nest.
  if (Converting || AddingFiles || MenusLocked_) return;
  StopPreview();
  ClearTasks();
  EmptyProgressCells();
  StartAddingFiles(nullptr);
}

void TForm1::DropPaths(const QStringList& paths) {
  if (BusyForFiles()) return;
  QStringList files = ExpandDroppedPaths(paths);
  if (files.isEmpty()) return;
  StopPreview();
  ClearTasks();
  // Unlike "Add File", the other rows keep their states: files handed over
  // by a later start arrive after a batch, whose results stay in view.
  StartAddingFiles(&files);
}

void TForm1::StartAddingFiles(QStringList* paths) {
  AddingFiles = true;
  if (BackgroundThread1->IsRunning()) {
    // The previous start's (empty) worker has not reported its end yet, and
    // a start now would be ignored; the adding does not need the thread.
    void* data = paths;
    BackgroundThread1Start(data);
  } else {
    BackgroundThread1->StartWith(paths);
  }
  AddingFiles = false;
}

void TForm1::BackgroundThread1Start(void*& Data) {
  if (const auto* paths = static_cast<const QStringList*>(Data)) return AddFiles(*paths);
  // Any file may be chosen: what cannot be read gets a row that says why.
  const QString filter = OpenDialogFilter();
  // The group of files last chosen is shown first again, also after a restart.
  QSettings store = SettingsStore();
  QString group = store.value(KeyOpenDialogGroup).toString();
  if (!filter.split(QStringLiteral(";;")).contains(group)) group.clear();
  const QStringList files = Dialogs.OpenFiles(this, filter, group);
  if (!files.isEmpty() && !group.isEmpty()) store.setValue(KeyOpenDialogGroup, group);
  AddFiles(files);
}

void TForm1::AddFiles(const QStringList& paths) {
  AddingFiles = true;
  try {
    for (const QString& path : paths) {
      AddFileRow(path);
      // Keeps the window alive during a long probe run; the guards on
      // AddingFiles keep the other handlers out meanwhile.
      QCoreApplication::processEvents();
    }
  } catch (const std::exception& error) {
    // Only missing codec libraries raise here; the rows added so far stay.
    qWarning("Adding files stopped: %s", error.what());
  }
  AddingFiles = false;
}

const QString KeyOpenDialogGroup = QStringLiteral("Open Dialog File Type");

QString OpenDialogFilter() {
  return QString::fromStdString(ToQtFilter(InputFilter())) + QStringLiteral(";;All Files (*)");
}

void TForm1::AddFileRow(const QString& path) {
  TMediaDetails details;
  const bool probed = Converter.ProbeFile(path.toStdString(), details);
  QTreeWidgetItem* item = NewRow(path);
  if (probed) {
    const TDetailCells cells = DetailCells(details);
    item->setText(colVideoSize, QString::fromStdString(cells.VideoSize));
    if (details.HasVideo && details.DisplayAspect > 0)
      item->setData(colVideoSize, DisplayAspectRole, static_cast<double>(details.DisplayAspect));
    item->setText(colFrameRate, QString::fromStdString(cells.FrameRate));
    item->setText(colDuration, QString::fromStdString(cells.Duration));
    item->setToolTip(colDuration, QString::fromStdString(ExactDurationText(details.Duration)));
    item->setText(colCodecs, QString::fromStdString(CodecsCellText(details)));
    item->setTextAlignment(colCodecs, Qt::AlignCenter);
    item->setText(colOutput, CurrentExtension);
  } else {
    item->setText(colProgress, QStringLiteral("Error"));
    item->setToolTip(colProgress, details.Reason.empty() ?
                                      QStringLiteral("The file could not be read as a video or audio file.") :
                                      QString::fromStdString(details.Reason));
  }
  ListView1->addTopLevelItem(item);
  ListView1->scrollToItem(item);
}

void TForm1::EmptyProgressCells() {
  for (int index = 0; index < ListView1->topLevelItemCount(); ++index) {
    QTreeWidgetItem* item = ListView1->topLevelItem(index);
    item->setText(colProgress, QString());
    item->setToolTip(colProgress, QString());
  }
}

void TForm1::RemoveItems(const QList<QTreeWidgetItem*>& items) {
  for (QTreeWidgetItem* item : items) {
    for (TRowSlot* slot : AllSlots())
      if (slot->Item == item) slot->Item = nullptr;
    delete item;  // the list owns its rows; deleting one takes it out of the list
  }
}

void TForm1::ButtonRemoveClick() {
  if (AddingFiles || MenusLocked_) return;
  RemoveItems(ListView1->selectedItems());
}

void TForm1::RemoveAllItemsClick() {
  if (AddingFiles || MenusLocked_) return;
  for (TRowSlot* slot : AllSlots()) slot->Item = nullptr;
  ListView1->clear();
}

void TForm1::ButtonClearClick() {
  if (Converting || AddingFiles) return;
  StopPreview();
  ClearTasks();
  ListView1->clear();
}

void TForm1::CheckAllItemsClick() {
  for (int index = 0; index < ListView1->topLevelItemCount(); ++index)
    ListView1->topLevelItem(index)->setCheckState(colFileName, Qt::Checked);
}

void TForm1::UncheckAllItemsClick() {
  for (int index = 0; index < ListView1->topLevelItemCount(); ++index)
    ListView1->topLevelItem(index)->setCheckState(colFileName, Qt::Unchecked);
}

QStringList TForm1::RowLog(const QTreeWidgetItem* item) {
  return item ? item->data(colFileName, RowLogRole).toStringList() : QStringList();
}

void TForm1::ShowLogClick() {
  QTreeWidgetItem* item = ListView1->currentItem();
  if (!item) return;
  QStringList lines = RowLog(item);
  // A row that failed or could not be read says why before anything else:
  // a task refused before it ran has no log lines at all.
  const QString state = item->text(colProgress);
  const QString reason = item->toolTip(colProgress);
  if ((state == QLatin1String("Fail") || state == QLatin1String("Error")) && !reason.isEmpty())
    lines.prepend(state + QStringLiteral(": ") + reason + (lines.isEmpty() ? QString() : QStringLiteral("\n")));
  Dialogs.ShowText(
      this, QStringLiteral("Conversion Log - %1").arg(item->text(colFileName)),
      lines.isEmpty() ? QStringLiteral("This file has not been converted yet.") : lines.join(QLatin1Char('\n')));
}

void TForm1::ButtonBrowseForFolderClick() {
  if (Converting) return;
  const QString folder = Dialogs.BrowseForFolder(this, QStringLiteral("Please select an output folder"),
                                                 EditOutputFolder->text().trimmed());
  if (!folder.isEmpty()) EditOutputFolder->setText(folder);
}

void TForm1::dragEnterEvent(QDragEnterEvent* event) {
  if (!BusyForFiles() && event->mimeData()->hasUrls()) event->acceptProposedAction();
}

void TForm1::dropEvent(QDropEvent* event) {
  QStringList paths;
  for (const QUrl& url : event->mimeData()->urls())
    if (url.isLocalFile()) paths << url.toLocalFile();
  event->acceptProposedAction();
  // Adding runs the event loop between files; do it after the drop has
  // been delivered, not inside it.
  QMetaObject::invokeMethod(
      this, [this, paths] { DropPaths(paths); }, Qt::QueuedConnection);
}

}  // namespace vx

namespace vx {

void TForm1::OpenOutputFolderClick() {
  const QString folder = EditOutputFolder->text().trimmed();
  if (folder.isEmpty() || !Dialogs.OpenDocument(folder))
    Dialogs.ShowMessage(this,
                        folder.isEmpty() ? QStringLiteral("Please select an output folder!") :
                                           QStringLiteral("The output folder \"%1\" could not be "
                                                          "opened.")
                                               .arg(folder),
                        miInformation);
}

void TForm1::RemoveFinishedClick() {
  if (AddingFiles || MenusLocked_) return;
  QList<QTreeWidgetItem*> finished;
  for (int index = 0; index < ListView1->topLevelItemCount(); ++index)
    if (ListView1->topLevelItem(index)->text(colProgress) == QLatin1String("Done"))
      finished << ListView1->topLevelItem(index);
  RemoveItems(finished);
}

void TForm1::HandOverFiles(const QStringList& files) {
  if (!PendingFiles_)
    PendingFiles_ = new TPendingFiles([this] { return BusyForFiles(); },
                                      [this](const QStringList& paths) { DropPaths(paths); }, this);
  PendingFiles_->Add(files);
}

}  // namespace vx
