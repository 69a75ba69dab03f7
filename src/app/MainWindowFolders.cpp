// Folders: "Add Folder", and where the outputs of a batch go (the folder
// structure kept or not, names unique across the batch).
#include <QCheckBox>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QLineEdit>
#include <QProgressDialog>
#include <QSettings>
#include <QTreeWidget>
#include <atomic>
#include <chrono>
#include <exception>
#include <stop_token>
#include <thread>

#include "app/AdditionalOptions.h"
#include "app/MainWindow.h"
#include "app/RowCells.h"
#include "app/Settings.h"
#include "app/UserDialogs.h"
#include "profiles/FolderRules.h"

namespace vx {

namespace {

const QString KeyLastAddedFolder = QStringLiteral("Last Added Folder");

// What the scan's worker hands to the GUI thread.
struct TFolderScanJob {
  std::atomic<std::size_t> Found{0};
  std::atomic<bool> Finished{false};
  TFolderScan Result;  // written by the worker before Finished
};

}  // namespace

void TForm1::ButtonAddFolderClick() {
  if (Converting || AddingFiles || MenusLocked_) return;
  // The dialog opens where the last added folder was, also after a restart.
  QSettings store = SettingsStore();
  const QString last = store.value(KeyLastAddedFolder).toString();
  const QString folder = Dialogs.BrowseForFolder(this, QStringLiteral("Please select a folder to add"),
                                                 last.isEmpty() ? QDir::homePath() : last);
  if (folder.isEmpty()) return;
  store.setValue(KeyLastAddedFolder, folder);
  AddFolder(folder);
}

void TForm1::AddFolder(const QString& folder) {
  if (Converting || AddingFiles || MenusLocked_) return;
  StopPreview();
  ClearTasks();
  EmptyProgressCells();
  AddingFiles = true;

  QProgressDialog progress(QStringLiteral("Looking for media files in \"%1\"...").arg(folder), QStringLiteral("Cancel"),
                           0, 0, this);
  progress.setWindowTitle(QStringLiteral("Add Folder"));
  progress.setWindowModality(Qt::WindowModal);
  progress.setAutoClose(false);
  progress.setAutoReset(false);
  // A quick scan of a small folder shows no dialog at all.
  progress.setMinimumDuration(400);

  const std::filesystem::path root = folder.toStdString();
  std::vector<std::filesystem::path> skip;
  const std::filesystem::path outputFolder = EditOutputFolder->text().trimmed().toStdString();
  if (LiesInside(outputFolder, root)) skip.push_back(outputFolder);

  // The scan runs on a worker; the window goes on meanwhile. The worker
  // never waits for the GUI thread; the GUI thread polls it.
  TFolderScanJob job;
  {
    std::jthread worker([&job, root, skip](std::stop_token stop) {
      job.Result = ScanMediaFolder(root, skip, stop, [&job](std::size_t found) { job.Found.store(found); });
      job.Finished.store(true);
    });
    // Polled rather than waited for in a nested event loop: such a loop
    // returns at once after the application was asked to quit, and leaving
    // this scope early would cancel the scan.
    while (!job.Finished.load()) {
      if (progress.wasCanceled()) worker.request_stop();
      progress.setLabelText(
          QStringLiteral("Looking for media files in \"%1\"...\n%2 found so far").arg(folder).arg(job.Found.load()));
      QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }  // the worker has ended here

  const bool cancelled = progress.wasCanceled();
  const TFolderScan& scan = job.Result;
  if (!cancelled) {
    progress.setRange(0, static_cast<int>(scan.Files.size()));
    QElapsedTimer sinceEvents;
    sinceEvents.start();
    try {
      for (std::size_t i = 0; i < scan.Files.size(); ++i) {
        progress.setLabelText(
            QStringLiteral("Adding %1 of %2 files from \"%3\"...").arg(i + 1).arg(scan.Files.size()).arg(folder));
        AddFileRow(QString::fromStdString(scan.Files[i].string()));
        ListView1->topLevelItem(ListView1->topLevelItemCount() - 1)->setData(colFileName, FolderRootRole, folder);
        // The window stays alive during a long probe run, without a
        // repaint (and a journal write) per file of a huge folder.
        if (sinceEvents.elapsed() >= 100) {
          progress.setValue(static_cast<int>(i));
          QCoreApplication::processEvents();
          sinceEvents.restart();
          if (progress.wasCanceled()) break;
        }
      }
    } catch (const std::exception& error) {
      // Only missing codec libraries raise here; the rows added so far stay.
      qWarning("Adding files stopped: %s", error.what());
    }
  }
  progress.close();
  AddingFiles = false;

  if (cancelled) return;
  if (scan.Files.empty())
    Dialogs.ShowMessage(this, QStringLiteral("No media files were found in \"%1\".").arg(folder), miInformation);
  else if (scan.Unreadable > 0)
    Dialogs.ShowMessage(this,
                        QStringLiteral("%1 folder(s) in \"%2\" could not be read; their files were not added.")
                            .arg(scan.Unreadable)
                            .arg(folder),
                        miInformation);
}

void TForm1::StartBatchOutputNames() {
  BatchOutputNames_.Clear();
  std::vector<std::filesystem::path> inputs;
  for (const TBatchRow& row : BatchRows()) inputs.emplace_back(RowInputPath(row));
  BatchOutputNames_.ReserveInputs(inputs);
}

std::filesystem::path TForm1::RowOutputFile(const QTreeWidgetItem* item, const std::string& input) {
  const std::filesystem::path root =
      item ? item->data(colFileName, FolderRootRole).toString().toStdString() : std::string();
  const std::filesystem::path folder = OutputFolderFor(EditOutputFolder->text().trimmed().toStdString(), input, root,
                                                       Form4->CheckBoxKeepFolders->isChecked());
  return BatchOutputNames_.Claim(input, folder, OutputExtension(CurrentExtension.toStdString()),
                                 Form4->CheckBoxOverwrite->isChecked() ? omOverwrite : omKeepExisting);
}

}  // namespace vx
