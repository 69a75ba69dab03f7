// The batch: Convert and Stop, the convert-again timer, the submission of
// one row after another, and the component's events.
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QSlider>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <algorithm>
#include <exception>
#include <filesystem>

#include "app/AdditionalOptions.h"
#include "app/DesktopIntegration.h"
#include "app/MainWindow.h"
#include "app/RowCells.h"
#include "app/StatusPanel.h"
#include "app/UserDialogs.h"

#include <QCheckBox>
#include <QComboBox>

namespace vx {

namespace {

const QString TextDone = QStringLiteral("Done");
const QString TextFail = QStringLiteral("Fail");
const QString TextAbort = QStringLiteral("Abort");

}  // namespace

void TForm1::ClearTasks() {
  Converter.ClearTasks();
  // Events raised from here on belong to tasks created after this call.
  TaskGeneration.fetch_add(1);
  ClearSlots();
}

std::vector<TBatchRow> TForm1::BatchRows() const {
  std::vector<TBatchRow> rows;
  rows.reserve(static_cast<std::size_t>(ListView1->topLevelItemCount()));
  for (int index = 0; index < ListView1->topLevelItemCount(); ++index) {
    const QTreeWidgetItem* item = ListView1->topLevelItem(index);
    rows.push_back({item->text(colFileName).toStdString(), item->text(colVideoSize).toStdString(),
                    item->checkState(colFileName) == Qt::Checked,
                    item->data(colVideoSize, DisplayAspectRole).toDouble()});
  }
  return rows;
}

TBatchChoices TForm1::BatchChoices() const {
  TBatchChoices choices;
  choices.CatalogueText = ComboOutputFormat->currentText().toStdString();
  choices.Lists = {ComboVideoCodec->currentText().toStdString(),   ComboVideoBitrate->currentText().toStdString(),
                   ComboVideoSize->currentText().toStdString(),    ComboVideoFramerate->currentText().toStdString(),
                   ComboAudioCodec->currentText().toStdString(),   ComboAudioBitrate->currentText().toStdString(),
                   ComboSamplingRate->currentText().toStdString(), ComboAudioChannels->currentText().toStdString()};
  choices.CurrentExtension = CurrentExtension.toStdString();
  choices.Volume = Volume;
  choices.Aspect = AspectChoiceAt(ComboAspectRatio->currentIndex());
  choices.Zoom = Form4->ComboVideoZoom->currentIndex() == 1 ? vzLetterBox : vzNone;
  choices.KeepDates = Form4->CheckBoxKeepDates->isChecked();
  choices.AutoDeinterlace = Form4->CheckBoxAutoDeinterlace->isChecked();
  choices.Goal = CurrentGoal();
  return choices;
}

void TForm1::ButtonConvertClick() {
  // A second start during a batch would throw away the running row's work.
  if (AddingFiles || MenusLocked_) return;
  StopPreview();
  StopAll = false;
  for (int index = 0; index < ListView1->topLevelItemCount(); ++index) {
    QTreeWidgetItem* item = ListView1->topLevelItem(index);
    item->setText(colProgress, QString());
    item->setToolTip(colProgress, QString());
    item->setText(colFrames, QString());
  }
  if (ListView1->topLevelItemCount() == 0) {
    Dialogs.ShowMessage(this, QStringLiteral("Please Add Files To Convert!"), miNone);
    return;
  }
  if (EditOutputFolder->text().isEmpty()) {
    Dialogs.ShowMessage(this, QStringLiteral("Please select an output folder!"), miNone);
    ButtonBrowseForFolderClick();
    return;
  }
  if (!QDir(EditOutputFolder->text().trimmed()).exists()) {
    Dialogs.ShowMessage(this,
                        QStringLiteral("The output folder \"") + EditOutputFolder->text() +
                            QStringLiteral("\"\n\rdoes not exist or has been deleted!\n\r"
                                           "Please choose a new output folder."),
                        miInformation);
    ButtonBrowseForFolderClick();
    return;
  }
  const bool overwrite = Form4->CheckBoxOverwrite->isChecked();
  Converter.SetOverwriteOutputs(overwrite);
  // A row with a goal runs a series of tasks: such batches go one row at a time.
  const int slotCount = CurrentGoal().Kind == gkNone ? SimultaneousConversions() : 1;
  if (slotCount > 1) return StartParallelBatch(slotCount);
  Converting = true;
  TimerConvertAgain->start();
  StopAll = false;
  SetControlsEnabled(false);
  StartBatchStatus();
  ClearTasks();
  CurrentRow = -1;
  SubmitNextRow();
}

void TForm1::ButtonStopConvertClick() {
  if (Converting) {
    PauseAllTasks();
    BatchStatus->Pause();
    // No new row may start while the question is open.
    const bool timerWasActive = TimerConvertAgain->isActive();
    TimerConvertAgain->stop();
    if (!Dialogs.AskYesNo(this, QStringLiteral("Stop all conversions?"))) {
      // A batch the user paused stays paused.
      ResumeAllTasks();
      if (!BatchPaused_) BatchStatus->Resume();
      ShowBatchStatus();
      if (timerWasActive) TimerConvertAgain->start();
      return;
    }
    StopAll = true;
  }
  QueueDone = true;
  TimerConvertAgain->stop();
  // Rows already running end "Abort"; no further row starts.
  if (Scheduler_) Scheduler_->Stop();
  StopAllTasks();
  ProgressBar1->setValue(0);
  SetControlsEnabled(true);
  Converting = false;
}

void TForm1::TimerConvertAgainTimer() {
  if (Converting) return;
  // Paused: no further row starts; a batch with nothing left still ends.
  if (BatchPaused_ && !QueueDone) return;
  if (QueueDone) {
    TimerConvertAgain->stop();
    ClearTasks();
    ShowBatchEnd();
    ProgressBar1->setValue(0);
    SetControlsEnabled(true);
    Converting = false;
    return;
  }
  if (++TickCount >= 2) {
    TickCount = 0;
    Converting = true;
    SubmitNextRow();
  }
}

void TForm1::SubmitNextRow() {
  ClearTasks();
  ProgressBar1->setValue(0);
  const std::string extension = OutputExtension(CurrentExtension.toStdString());
  LastRow = false;
  QueueDone = false;
  ConvertingItem = nullptr;

  const std::vector<TBatchRow> rows = BatchRows();
  const TRowStep step = NextCheckedRow(rows, CurrentRow);
  CurrentRow = step.CurrentRow;
  LastRow = step.LastRow;
  if (!step.Convert) {
    // Nothing left to convert: the timer ends the batch.
    Converting = false;
    StartSubmittedTasks();
    return;
  }

  const TBatchRow& row = rows[static_cast<std::size_t>(CurrentRow)];
  QTreeWidgetItem* item = ListView1->topLevelItem(CurrentRow);
  BatchStatus->RowStarted(BatchPosition(CurrentRow));
  ShowBatchStatus();
  ConvertingItem = item;
  item->setData(colFileName, RowLogRole, QStringList());

  std::int32_t index = -1;
  try {
    const std::string input = RowInputPath(row);
    const std::filesystem::path output =
        OutputPath(input, EditOutputFolder->text().trimmed().toStdString(), extension,
                   Form4->CheckBoxOverwrite->isChecked() ? omOverwrite : omKeepExisting);
    TInputOptions inputOptions;
    inputOptions.FileName = input;
    inputOptions.StartTime = 0;
    index = Converter.AddInputTask(input, &inputOptions);
    if (index < 0) return RowFailed(item, QString::fromStdString(Converter.LastError()));

    TOutputOptions outputOptions = RowOutputOptions(BatchChoices(), row);
    // The name this row is written to.
    item->setToolTip(colOutput, QString::fromStdString(output.string()));
    if (CurrentGoal().Kind != gkNone) {
      Converter.DeleteTask(index);
      return StartGoalRow(item, input, output.string(), outputOptions);
    }
    if (!Converter.SetTaskOutput(index, output.string(), &outputOptions)) {
      const QString reason = QString::fromStdString(Converter.LastError());
      Converter.DeleteTask(index);
      return RowFailed(item, reason);
    }
  } catch (const std::exception& error) {
    Dialogs.ShowMessage(this, QStringLiteral("Fail to add file to list!"), miInformation);
    // A task without its output would only fail at start; a row without a
    // task would never end. Either way the row fails here and the batch
    // goes on.
    if (index >= 0) Converter.DeleteTask(index);
    return RowFailed(item, QString::fromUtf8(error.what()));
  }
  StartSubmittedTasks();
}

void TForm1::RowFailed(QTreeWidgetItem* item, const QString& reason) {
  BatchStatus->RowEnded();
  ShowBatchStatus();
  item->setText(colProgress, TextFail);
  item->setToolTip(colProgress, reason);
  ConvertingItem = nullptr;
  if (LastRow) {
    TimerConvertAgain->stop();
    ShowBatchEnd();
    Converter.StopTasks();
    ProgressBar1->setValue(0);
    SetControlsEnabled(true);
    Converting = false;
    QueueDone = true;
    return;
  }
  TickCount = 0;
  Converting = false;
}

QString FailureLine(const QString& path, const QString& reason) {
  return path + QStringLiteral(": ") + (reason.isEmpty() ? QStringLiteral("no reason was given") : reason);
}

QString BatchEndText(int done, int failed, int aborted) {
  return QStringLiteral("All Conversions Completed\n\n%1 Done, %2 Fail, %3 Abort").arg(done).arg(failed).arg(aborted);
}

void TForm1::ShowBatchEnd() {
  int done = 0, failed = 0, aborted = 0;
  QStringList failures;  // "path: reason", for the message's details
  for (int index = 0; index < ListView1->topLevelItemCount(); ++index) {
    const QTreeWidgetItem* item = ListView1->topLevelItem(index);
    const QString state = item->text(colProgress);
    done += state == TextDone;
    failed += state == TextFail;
    aborted += state == TextAbort;
    if (state == TextFail) failures << FailureLine(item->text(colFileName), item->toolTip(colProgress));
  }
  ShowBatchOutcome();
  ButtonPauseBatch->setEnabled(false);  // nothing is left to pause
  // Someone working in another window learns of the end without looking.
  if (!isActiveWindow())
    Desktop->Notify(QStringLiteral("All Conversions Completed"),
                    BatchEndText(done, failed, aborted).section(QLatin1Char('\n'), 2));
  if (Dialogs.ShowMessageOffering(this, BatchEndText(done, failed, aborted), miInformation,
                                  QStringLiteral("Open Output Folder"), failures.join(QLatin1Char('\n'))))
    OpenOutputFolderClick();
}

void TForm1::StartSubmittedTasks() {
  try {
    Converter.StartTasks(1);
  } catch (const std::exception& error) {
    qWarning("Starting the conversion failed: %s", error.what());
    Converter.StopTasks();
    if (ConvertingItem) RowFailed(ConvertingItem, QString::fromUtf8(error.what()));
    // The batch cannot go on without its task: end it, so the window does
    // not stay in a batch that nothing will finish.
    EndBatch();
    return;
  }
  if (LastRow) QueueDone = true;
}

void TForm1::EndBatch() {
  QueueDone = true;
  TimerConvertAgain->stop();
  ProgressBar1->setValue(0);
  SetControlsEnabled(true);
  Converting = false;
}

// --- component events: any thread, under the component's lock -------------

void TForm1::ConverterProgress(std::int32_t AIndex, std::int32_t AFrameNumber, std::int32_t,
                               std::int32_t ACurrentDuration, float, float, std::int64_t ACurrentSize,
                               std::int32_t ATotalOutputDuration) {
  const unsigned generation = TaskGeneration.load();
  QMetaObject::invokeMethod(
      this,
      [=, this] {
        if (generation != TaskGeneration.load() || AIndex < 0) return;
        ShowProgress(AFrameNumber, ACurrentDuration, ACurrentSize, ATotalOutputDuration);
      },
      Qt::QueuedConnection);
}

void TForm1::ConverterTerminate(std::int32_t AIndex, bool AFinished, bool AException, const std::string& AMessage) {
  const unsigned generation = TaskGeneration.load();
  const QString message = QString::fromStdString(AMessage);
  QMetaObject::invokeMethod(
      this,
      [=, this] {
        if (generation != TaskGeneration.load()) return;
        if (GoalTaskEnded(AIndex, AFinished, AException, message)) return;
        TaskTerminated(AIndex, AException, message);
      },
      Qt::QueuedConnection);
}

void TForm1::ConverterLog(std::int32_t AIndex, TLogLevel, const std::string& AMsg) {
  // Lines of other threads (AIndex -1) belong to no row.
  if (AIndex < 0) return;
  const unsigned generation = TaskGeneration.load();
  const QString line = QString::fromStdString(AMsg).trimmed();
  QMetaObject::invokeMethod(
      this,
      [=, this] {
        if (generation != TaskGeneration.load() || !ConvertingItem) return;
        QStringList lines = RowLog(ConvertingItem);
        if (lines.size() >= RowLogLimit) return;
        lines << line;
        ConvertingItem->setData(colFileName, RowLogRole, lines);
      },
      Qt::QueuedConnection);
}

// --- the same events on the GUI thread --------------------------------------

void TForm1::ShowProgress(std::int32_t AFrameNumber, std::int32_t ACurrentDuration, std::int64_t ACurrentSize,
                          std::int32_t ATotalOutputDuration) {
  QTreeWidgetItem* item = ConvertingItem;
  if (!item) return;
  ListView1->scrollToItem(item);
  const std::int64_t percent = ProgressPercent(ACurrentDuration, ATotalOutputDuration);
  item->setText(colProgress, QString::fromStdString(ProgressCellText(percent)));
  ShowRunningFile(item, ACurrentSize);
  item->setText(colFrames, QString::fromStdString(FramesCellText(AFrameNumber)));
  // The bar's range is 0 to 100; a value past it would be ignored, not
  // shown full.
  ProgressBar1->setValue(static_cast<int>(std::clamp<std::int64_t>(percent, 0, 100)));
  BatchStatus->RowProgress(ACurrentDuration);
  ShowBatchStatus();
}

void TForm1::StartBatchStatus() {
  std::vector<std::int64_t> durations;
  for (int index = 0; index < ListView1->topLevelItemCount(); ++index) {
    const QTreeWidgetItem* item = ListView1->topLevelItem(index);
    if (item->checkState(colFileName) != Qt::Checked) continue;
    const QStringList parts = item->text(colDuration).split(QLatin1Char(':'));
    std::int64_t seconds = 0;
    bool known = parts.size() == 3;
    for (const QString& part : parts) {
      bool ok = false;
      seconds = seconds * 60 + part.toLongLong(&ok);
      known = known && ok;
    }
    durations.push_back(known ? seconds * 1000 : 0);
  }
  BatchStatus->Start(std::move(durations));
  ShowBatchStatus();
}

int TForm1::BatchPosition(int row) const {
  int position = 0;
  for (int index = 0; index < row && index < ListView1->topLevelItemCount(); ++index)
    position += ListView1->topLevelItem(index)->checkState(colFileName) == Qt::Checked;
  return position;
}

void TForm1::ShowBatchStatus() {
  // At the starting size the panel is narrow: it shows the longest form of
  // the text that fits, never a cut one; its tooltip has the whole text.
  const QStringList texts = BatchStatus->Texts();
  if (texts.isEmpty()) return;
  const int room = StatusPanelBatch->contentsRect().width();
  QString shown = texts.back();
  for (const QString& text : texts)
    if (StatusPanelBatch->fontMetrics().horizontalAdvance(text) <= room) {
      shown = text;
      break;
    }
  StatusPanelBatch->setText(shown);
  StatusPanelBatch->setToolTip(texts.front());
}

void TForm1::TaskTerminated(std::int32_t AIndex, bool AException, const QString& AMessage) {
  Converting = false;
  if (AIndex >= 0) {
    BatchStatus->RowEnded();
    ShowBatchStatus();
    if (QTreeWidgetItem* item = ConvertingItem)
      MarkRowEnded(item, AException, AMessage, Converter.WrittenOutputName(AIndex));
    // The stopped row's output is complete: the exit can go on, after the
    // batch's own end has been delivered.
    if (ExitAfterStop_)
      QMetaObject::invokeMethod(
          this, [this] { FinishExit(); }, Qt::QueuedConnection);
    return;
  }
  if (QueueDone) {
    ClearTasks();
    ProgressBar1->setValue(0);
    Converting = false;
  }
}

void TForm1::MarkRowEnded(QTreeWidgetItem* item, bool AException, const QString& AMessage,
                          const std::string& writtenName) {
  const QString state = AException ? TextFail : StopAll ? TextAbort : TextDone;
  item->setText(colProgress, state);
  // A failure without a message still says something: the task's last log
  // line is the nearest thing to a reason.
  QString reason = AMessage;
  if (AException && reason.isEmpty() && !RowLog(item).isEmpty()) reason = RowLog(item).last();
  const QString written = QString::fromStdString(writtenName);
  if (!written.isEmpty()) item->setToolTip(colOutput, written);
  // Stopped because the program ends: the next start names what it left.
  if (item->data(colProgress, CutShortRole).toBool() && !written.isEmpty())
    item->setData(colOutput, CutShortRole, written);
  if (AException)
    item->setToolTip(colProgress, reason);
  else if (state == TextAbort && !reason.isEmpty())
    // "stopped at 0:01:02": how much of the file the kept output holds.
    item->setToolTip(colProgress, written.isEmpty() ? reason : reason + QStringLiteral(" - ") + written);
  else
    item->setToolTip(colProgress, QString());
  // A row stopped with the batch ends after the batch: the outcome follows.
  if (!BatchRunning()) ShowBatchOutcome();
}

}  // namespace vx
