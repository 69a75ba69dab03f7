// The batch: Convert and Stop, the convert-again timer, and what the window
// shows of the runner's rows (TBatchRunner hands them out and prepares them).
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
#include "profiles/LoudnessChoices.h"

#include <QCheckBox>
#include <QComboBox>

namespace vx {

namespace {

const QString TextDone = QString::fromLatin1(RowOutcomeText(roDone));
const QString TextFail = QString::fromLatin1(RowOutcomeText(roFail));
const QString TextAbort = QString::fromLatin1(RowOutcomeText(roAbort));

}  // namespace

void TForm1::ClearTasks() {
  // Events raised from here on belong to tasks created after this call.
  for (TRowSlot* slot : AllSlots()) {
    slot->ClearTasks();
    slot->Item = nullptr;
  }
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
  choices.Loudness = LoudnessChoiceLufs(ComboLoudness->currentIndex());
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
  Converter.SetOverwriteOutputs(Form4->CheckBoxOverwrite->isChecked());
  StartBatchOutputNames();
  // A row with a goal runs a series of tasks: such batches go one row at a time.
  StartBatch(CurrentGoal().Kind == gkNone ? SimultaneousConversions() : 1);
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
      if (!BatchPaused()) BatchStatus->Resume();
      ShowBatchStatus();
      if (timerWasActive) TimerConvertAgain->start();
      return;
    }
    StopAll = true;
  }
  TimerConvertAgain->stop();
  // Rows already running end "Abort"; no further row starts.
  StopAllTasks();
  ProgressBar1->setValue(0);
  SetControlsEnabled(true);
}

void TForm1::TimerConvertAgainTimer() { Runner_.Tick(); }

void TForm1::BatchRowStarting(int row, int slot, int pass) {
  TRowSlot& rowSlot = *BatchSlots_[static_cast<std::size_t>(slot)];
  QTreeWidgetItem* item = ListView1->topLevelItem(row);
  rowSlot.Item = item;
  if (Runner_.Paced()) ProgressBar1->setValue(0);
  // A further pass of a row goes on with its figures and its log.
  if (pass > 0) return;
  BatchStatus->RowStarted(BatchPosition(row));
  ShowBatchStatus();
  if (item) item->setData(colFileName, RowLogRole, QStringList());
}

void TForm1::BatchRowFailed(int slot, int row, const TPreparedRow& prepared) {
  if (prepared.Raised) Dialogs.ShowMessage(this, QStringLiteral("Fail to add file to list!"), miInformation);
  TRowSlot& rowSlot = *BatchSlots_[static_cast<std::size_t>(slot)];
  BatchStatus->RowEnded(BatchPosition(row));
  ShowBatchStatus();
  if (QTreeWidgetItem* item = rowSlot.Item) {
    item->setText(colProgress, TextFail);
    item->setToolTip(colProgress, QString::fromStdString(prepared.Reason));
  }
  rowSlot.Item = nullptr;
}

void TForm1::BatchRowEnded(const TRowEnd& end) {
  TRowSlot& slot = *BatchSlots_[static_cast<std::size_t>(end.Slot)];
  BatchStatus->RowEnded(BatchPosition(end.Row));
  ShowBatchStatus();
  TGoalRowTasks& tasks = *BatchGoals_[static_cast<std::size_t>(end.Slot)];
  if (!slot.Item) return;
  MarkRowEnded(slot.Item, end.Outcome, QString::fromStdString(end.Message), tasks.WrittenOutputName(end.Index));
  // What a row with a goal reached: its size against the limit, its setting.
  if (tasks.HasGoal() && end.Outcome == roDone && !end.Message.empty())
    slot.Item->setToolTip(colProgress, QString::fromStdString(end.Message));
}

void TForm1::BatchEnded(TBatchEnd end) {
  TimerConvertAgain->stop();
  ProgressBar1->setValue(0);
  // The stopped rows' outputs are complete: the exit can go on, after the
  // batch's own end has been delivered.
  if (ExitAfterStop_) {
    QMetaObject::invokeMethod(
        this, [this] { FinishExit(); }, Qt::QueuedConnection);
    return;
  }
  // After Stop the controls are already back and no message is shown.
  if (end == beStopped) return;
  // A row that could not be started ends the batch without the message: a
  // batch that nothing will finish must not hold the window.
  if (end == beCompleted) ShowBatchEnd();
  SetControlsEnabled(true);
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
  if (EndMessageWaitsForQuality()) return;
  AddQualityLoss(failures);
  // Someone working in another window learns of the end without looking.
  if (!isActiveWindow())
    Desktop->Notify(QStringLiteral("All Conversions Completed"),
                    BatchEndText(done, failed, aborted).section(QLatin1Char('\n'), 2));
  if (Dialogs.ShowMessageOffering(this, BatchEndText(done, failed, aborted), miInformation,
                                  QStringLiteral("Open Output Folder"), failures.join(QLatin1Char('\n'))))
    OpenOutputFolderClick();
}

// --- component events: any thread, under the component's lock -------------

void TForm1::ConverterProgress(std::int32_t AIndex, std::int32_t AFrameNumber, std::int32_t,
                               std::int32_t ACurrentDuration, float, float, std::int64_t ACurrentSize,
                               std::int32_t ATotalOutputDuration) {
  PostSlotProgress(*MainSlot_, AIndex, AFrameNumber, ACurrentDuration, ACurrentSize, ATotalOutputDuration);
}

void TForm1::ConverterTerminate(std::int32_t AIndex, bool AFinished, bool AException, const std::string& AMessage) {
  PostSlotTerminate(*MainSlot_, AIndex, AFinished, AException, AMessage);
}

void TForm1::ConverterLog(std::int32_t AIndex, TLogLevel, const std::string& AMsg) {
  PostSlotLog(*MainSlot_, AIndex, AMsg);
}

// --- on the GUI thread --------------------------------------------------------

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

void TForm1::MarkRowEnded(QTreeWidgetItem* item, TRowOutcome outcome, const QString& AMessage,
                          const std::string& writtenName) {
  const bool AException = outcome == roFail;
  const QString state = QString::fromLatin1(RowOutcomeText(outcome));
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
  MeasureEndedRow(item, state == TextDone, writtenName);
  // A row stopped with the batch ends after the batch: the outcome follows.
  if (!BatchRunning()) ShowBatchOutcome();
}

}  // namespace vx
