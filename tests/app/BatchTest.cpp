#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QSlider>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>
#include <QtTest>
#include <algorithm>

#include "AppTestSupport.h"
#include "AppTests.h"
#include "app/AdditionalOptions.h"
#include "app/DesktopIntegration.h"
#include "app/SingleInstance.h"
#include "app/StatusPanel.h"
#include "app/StopSignals.h"

#include <QDBusConnection>

#include <sys/wait.h>
#include <unistd.h>
#include <csignal>

using namespace vx;
using namespace vx::test;

namespace {

const QString Completed = QStringLiteral("All Conversions Completed");

// A shown window with an existing output folder.
struct BatchHarness : Harness {
  QTemporaryDir Out;
  BatchHarness() { Form->EditOutputFolder->setText(Out.path()); }
  std::string OutPath(const char* name) const {
    return QDir(Out.path()).filePath(QString::fromLatin1(name)).toStdString();
  }
};

}  // namespace

void BatchTest::init() { ClearStoredSettings(); }

void BatchTest::convertRefusesWithoutRowsOrFolder() {
  Harness h;
  TForm1& form = *h.Form;
  form.ButtonConvertClick();
  QCOMPARE(h.Dialogs.Messages, QStringList({"Please Add Files To Convert!"}));

  h.AddRows({"/m/a.avi"});
  h.Dialogs.Messages.clear();
  form.ButtonConvertClick();
  QCOMPARE(h.Dialogs.Messages, QStringList({"Please select an output folder!"}));
  QCOMPARE(h.Dialogs.FolderDialogs, 1);

  h.Dialogs.Messages.clear();
  form.EditOutputFolder->setText(QStringLiteral("/no/such/folder"));
  form.ButtonConvertClick();
  QCOMPARE(h.Dialogs.Messages, QStringList({"The output folder \"/no/such/folder\"\n\rdoes not exist or has been "
                                            "deleted!\n\rPlease choose a new output folder."}));
  QCOMPARE(h.Dialogs.FolderDialogs, 2);
  QVERIFY(!form.Converting);
  QVERIFY(h.Converter.Calls.empty() || !h.Converter.HasCall("StartTasks 1"));
}

void BatchTest::batchWithUncheckedAndFailingRows() {
  BatchHarness h;
  TForm1& form = *h.Form;
  h.AddRows({"/m/good.avi", "/m/skipped.avi", "/m/bad.avi"});
  h.Row(1)->setCheckState(colFileName, Qt::Unchecked);
  h.Row(1)->setText(colProgress, QString());

  form.ButtonConvertClick();
  QVERIFY(form.Converting);
  QVERIFY(form.TimerConvertAgain->isActive());
  QCOMPARE(form.CurrentRow, 0);
  QVERIFY(!form.LastRow);
  QVERIFY(h.Converter.HasCall("AddInputTask /m/good.avi"));
  QVERIFY(h.Converter.HasCall("StartTasks 1"));
  QCOMPARE(h.Converter.SubmittedOutputs.back(), h.OutPath("good.avi"));

  h.Converter.Finish(0, false, "");
  DeliverPosted();
  QCOMPARE(h.Cell(0, colProgress), QStringLiteral("Done"));
  QVERIFY(!form.Converting);

  // The first tick waits, the second submits the next checked row.
  form.TimerConvertAgainTimer();
  QVERIFY(!form.Converting);
  form.TimerConvertAgainTimer();
  QVERIFY(form.Converting);
  QCOMPARE(form.CurrentRow, 2);
  QVERIFY(form.LastRow);
  QVERIFY(form.QueueDone);

  h.Converter.Finish(0, true, "Could not open '/m/bad.avi'");
  DeliverPosted();
  QCOMPARE(h.Cell(2, colProgress), QStringLiteral("Fail"));
  QCOMPARE(h.Row(2)->toolTip(colProgress), QStringLiteral("Could not open '/m/bad.avi'"));
  QVERIFY(h.Dialogs.Messages.isEmpty());

  form.TimerConvertAgainTimer();
  QCOMPARE(h.Dialogs.Messages, QStringList({BatchEndText(1, 1, 0)}));
  // The details name the failed file with its reason; the panel says how
  // the batch ended.
  QCOMPARE(h.Dialogs.Details, QStringList({"/m/bad.avi: Could not open '/m/bad.avi'"}));
  QCOMPARE(form.StatusPanelBatch->text(), QStringLiteral("1 Done, 1 Fail"));
  QVERIFY(!form.TimerConvertAgain->isActive());
  QVERIFY(!form.Converting);
  QVERIFY(form.ButtonConvert->isEnabled());
  QVERIFY(!form.MenusLocked());

  // The unchecked row was never touched.
  QCOMPARE(h.Cell(1, colProgress), QString());
  QCOMPARE(h.Cell(1, colFrames), QString());
  QVERIFY(!h.Converter.HasCall("AddInputTask /m/skipped.avi"));
}

// A row with "Fit to size" runs as its series on the batch's slot: a series
// that cannot start (a file that cannot be read) fails the row with its
// reason, no task reaches the component, and the batch ends as usual.
void BatchTest::goalRowThatCannotRunFailsWithItsReason() {
  BatchHarness h;
  TForm1& form = *h.Form;
  h.AddRows({"/m/missing.avi"});
  const int fit = form.ComboFitSize->findText(QStringLiteral("Fit to 25 MB"));
  QVERIFY(fit >= 0);
  form.ComboFitSize->setCurrentIndex(fit);
  QCOMPARE(form.CurrentGoal().Kind, gkFitSize);

  form.ButtonConvertClick();
  DeliverPosted();
  QCOMPARE(h.Cell(0, colProgress), QStringLiteral("Fail"));
  QVERIFY(!h.Row(0)->toolTip(colProgress).isEmpty());
  QVERIFY(!h.Converter.HasCall("AddInputTask /m/missing.avi"));
  QVERIFY(!h.Converter.HasCall("StartTasks 1"));
  form.TimerConvertAgainTimer();
  form.TimerConvertAgainTimer();
  QVERIFY(!form.Converting);
  QVERIFY(form.ButtonConvert->isEnabled());
}

void BatchTest::unopenableLastRowEndsBatchAtOnce() {
  BatchHarness h;
  TForm1& form = *h.Form;
  h.AddRows({"/m/gone.avi"});
  h.Converter.FailingInputs.insert("/m/gone.avi");
  form.ButtonConvertClick();
  QCOMPARE(h.Cell(0, colProgress), QStringLiteral("Fail"));
  QCOMPARE(h.Row(0)->toolTip(colProgress), QStringLiteral("/m/gone.avi: no such file or directory"));
  QCOMPARE(h.Dialogs.Messages, QStringList({BatchEndText(0, 1, 0)}));
  QVERIFY(!form.Converting);
  QVERIFY(form.QueueDone);
  QVERIFY(!form.TimerConvertAgain->isActive());
  QVERIFY(form.ButtonConvert->isEnabled());
}

void BatchTest::unusableOutputFailsRowAndGoesOn() {
  BatchHarness h;
  TForm1& form = *h.Form;
  h.AddRows({"/m/a.avi", "/m/b.avi"});
  h.Converter.FailingOutputs.insert("/m/a.avi");
  form.ButtonConvertClick();
  QCOMPARE(h.Cell(0, colProgress), QStringLiteral("Fail"));
  QVERIFY(h.Converter.HasCall("DeleteTask"));
  QVERIFY(h.Converter.Tasks.empty());
  QVERIFY(!form.Converting);
  QVERIFY(h.Dialogs.Messages.isEmpty());

  h.Tick();
  QCOMPARE(form.CurrentRow, 1);
  QVERIFY(form.Converting);
  QCOMPARE(h.Converter.Tasks.size(), std::size_t(1));
}

void BatchTest::noCheckedRowConvertsNothing() {
  BatchHarness h;
  TForm1& form = *h.Form;
  h.AddRows({"/m/a.avi", "/m/b.avi", "/m/c.avi"});
  form.UncheckAllItemsClick();
  form.ButtonConvertClick();
  QVERIFY(!form.Converting);
  QVERIFY(form.QueueDone);
  QVERIFY(!h.Converter.HasCall("AddInputTask /m/a.avi"));
  form.TimerConvertAgainTimer();
  QCOMPARE(h.Dialogs.Messages, QStringList({BatchEndText(0, 0, 0)}));
  for (int row = 0; row < 3; ++row) QCOMPARE(h.Cell(row, colProgress), QString());
}

void BatchTest::preparationErrorFailsRowAndGoesOn() {
  BatchHarness h;
  TForm1& form = *h.Form;
  h.AddRows({"/m/a.avi", "/m/b.avi"});
  // An audio quality without a number cannot become a bit rate.
  form.ComboAudioBitrate->clear();
  form.ButtonConvertClick();
  QCOMPARE(h.Dialogs.Messages, QStringList({"Fail to add file to list!"}));
  QCOMPARE(h.Cell(0, colProgress), QStringLiteral("Fail"));
  QVERIFY(!h.Row(0)->toolTip(colProgress).isEmpty());
  // The half-built task is gone, so nothing is started for this row.
  QVERIFY(h.Converter.Tasks.empty());
  QVERIFY(!h.Converter.HasCall("StartTasks 1"));
  QVERIFY(!form.Converting);

  // The next row fails the same way; being the last, it ends the batch.
  h.Tick();
  QCOMPARE(h.Cell(1, colProgress), QStringLiteral("Fail"));
  QCOMPARE(h.Dialogs.Messages.last(), BatchEndText(0, 2, 0));
  QVERIFY(!form.Converting);
  QVERIFY(form.ButtonConvert->isEnabled());
}

void BatchTest::startFailureEndsBatch() {
  BatchHarness h;
  TForm1& form = *h.Form;
  h.AddRows({"/m/a.avi", "/m/b.avi"});
  h.Converter.StartThrows = true;
  form.ButtonConvertClick();
  QVERIFY(h.Converter.HasCall("StopTasks"));
  QCOMPARE(h.Cell(0, colProgress), QStringLiteral("Fail"));
  QVERIFY(!form.Converting);
  QVERIFY(form.QueueDone);
  QVERIFY(!form.TimerConvertAgain->isActive());
  QVERIFY(form.ButtonConvert->isEnabled());
  QVERIFY(form.close());  // the window is not stuck in a batch
}

void BatchTest::outputNamesAvoidExistingFiles() {
  BatchHarness h;
  TForm1& form = *h.Form;
  for (const char* name : {"clip.avi", "clip-1.avi"}) {
    QFile file(QString::fromStdString(h.OutPath(name)));
    QVERIFY(file.open(QIODevice::WriteOnly));
  }
  h.AddRows({"/m/clip.mpg"});
  form.ButtonConvertClick();
  QCOMPARE(h.Converter.SubmittedOutputs.back(), h.OutPath("clip-2.avi"));
  h.Converter.Finish(0, false, "");
  DeliverPosted();
  h.Tick(1);
  QVERIFY(!form.Converting);

  form.Form4->CheckBoxOverwrite->setChecked(true);
  form.ButtonConvertClick();
  QCOMPARE(h.Converter.SubmittedOutputs.back(), h.OutPath("clip.avi"));
}

void BatchTest::rowOptionsFollowWindowChoices() {
  BatchHarness h;
  TForm1& form = *h.Form;
  h.AddRows({"/m/pal.avi"}, QStringLiteral("720x576"));
  h.AddRows({"/m/wide.avi"});
  form.TrackBar1->setValue(0);

  form.ButtonConvertClick();
  const TOutputOptions& original = h.Converter.SubmittedOptions.back();
  QCOMPARE(original.AudioVolume, 600);
  QCOMPARE(original.AspectRatio, std::string("1.25"));
  QCOMPARE(original.VideoCodec, std::string("mpeg4"));
  QCOMPARE(original.AudioCodec, std::string("pcm_s16le"));

  // The dialog's aspect choice reaches the hidden list and the next row.
  form.Form4->ComboAspectRatio->setCurrentIndex(2);
  QCOMPARE(form.ComboAspectRatio->currentIndex(), 2);
  h.Converter.Finish(0, false, "");
  DeliverPosted();
  h.Tick();
  QCOMPARE(h.Converter.SubmittedOptions.size(), std::size_t(2));
  QCOMPARE(h.Converter.SubmittedOptions.back().AspectRatio, std::string("16:9"));
}

void BatchTest::stopAnsweredNoResumes() {
  BatchHarness h;
  TForm1& form = *h.Form;
  h.AddRows({"/m/a.avi"});
  form.ButtonConvertClick();
  h.Dialogs.AnswerYes = false;
  form.ButtonStopConvertClick();
  QCOMPARE(h.Dialogs.Questions, QStringList({"Stop all conversions?"}));
  QVERIFY(h.Converter.HasCall("PauseTasks"));
  QVERIFY(h.Converter.HasCall("ResumeTasks"));
  QVERIFY(!h.Converter.HasCall("StopTasks"));
  QVERIFY(form.Converting);
  QVERIFY(!form.StopAll);
  QVERIFY(form.TimerConvertAgain->isActive());
  QVERIFY(!form.ButtonConvert->isEnabled());
}

void BatchTest::pauseHoldsBatchUntilResumed() {
  BatchHarness h;
  TForm1& form = *h.Form;
  QVERIFY(!form.ButtonPauseBatch->isEnabled());
  form.ButtonPauseBatchClick();  // outside a batch: nothing
  QVERIFY(!form.BatchPaused());
  h.AddRows({"/m/a.avi", "/m/b.avi", "/m/c.avi"});
  form.ButtonConvertClick();
  QVERIFY(form.ButtonPauseBatch->isEnabled());
  QVERIFY(form.ButtonStopConvert->isEnabled());

  form.ButtonPauseBatchClick();
  QVERIFY(form.BatchPaused());
  QVERIFY(h.Converter.HasCall("PauseTasks"));
  QVERIFY(form.StatusPanelBatch->text().startsWith(QStringLiteral("Paused")));
  QCOMPARE(form.ButtonPauseBatch->text(), QStringLiteral("Resume"));
  QVERIFY(form.BatchStatus->Paused());

  // "Stop" answered No: the batch stays paused.
  h.Converter.Calls.clear();
  h.Dialogs.AnswerYes = false;
  form.ButtonStopConvertClick();
  QCOMPARE(h.Dialogs.Questions, QStringList({"Stop all conversions?"}));
  QVERIFY(!h.Converter.HasCall("ResumeTasks"));
  QVERIFY(form.BatchPaused());
  QVERIFY(form.BatchStatus->Paused());

  // A row that ends while paused: the next one waits for the resume.
  h.Converter.Finish(0, false, "");
  DeliverPosted();
  h.Tick(4);
  QVERIFY(!h.Converter.HasCall("AddInputTask /m/b.avi"));
  form.ActionPauseKey->trigger();
  QVERIFY(!form.BatchPaused());
  QVERIFY(h.Converter.HasCall("ResumeTasks"));
  QCOMPARE(form.ButtonPauseBatch->text(), QStringLiteral("Pause"));
  h.Tick();
  QVERIFY(h.Converter.HasCall("AddInputTask /m/b.avi"));

  // "Stop" answered Yes while paused: the batch ends and the pause with it.
  form.ButtonPauseBatchClick();
  h.Dialogs.AnswerYes = true;
  form.ButtonStopConvertClick();
  QVERIFY(h.Converter.HasCall("StopTasks"));
  QVERIFY(!form.BatchPaused());
  QVERIFY(!form.ButtonPauseBatch->isEnabled());
  h.Converter.Finish(0, false, "");
  DeliverPosted();
  QCOMPARE(h.Cell(1, colProgress), QStringLiteral("Abort"));
  QCOMPARE(form.StatusPanelBatch->text(), QStringLiteral("1 Done, 1 Abort"));

  // The paused time is not work: the estimate stands still while paused.
  double now = 0;
  TBatchStatus status([&now] { return now; });
  status.Start({10'000, 10'000});
  status.RowStarted(0);
  now = 5;
  status.RowProgress(5'000);
  const double left = status.SecondsLeft();
  QCOMPARE(left, 15.0);
  status.Pause();
  now = 500;
  QCOMPARE(status.SecondsLeft(), left);
  QCOMPARE(status.Texts().back(), QStringLiteral("Paused"));
  status.Resume();
  QCOMPARE(status.SecondsLeft(), left);
}

void BatchTest::stopAnsweredYesAborts() {
  BatchHarness h;
  TForm1& form = *h.Form;
  h.AddRows({"/m/a.avi", "/m/b.avi"});
  form.ButtonConvertClick();
  form.ButtonStopConvertClick();
  QVERIFY(h.Converter.HasCall("StopTasks"));
  QVERIFY(form.StopAll);
  QVERIFY(form.QueueDone);
  QVERIFY(!form.Converting);
  QVERIFY(!form.TimerConvertAgain->isActive());
  QVERIFY(form.ButtonConvert->isEnabled());  // at once, before the task has ended

  // The stopped task drains and ends; the end of the batch clears the tasks.
  h.Converter.Finish(0, false, "");
  DeliverPosted();
  QCOMPARE(h.Cell(0, colProgress), QStringLiteral("Abort"));
  QCOMPARE(h.Cell(1, colProgress), QString());
  QVERIFY(h.Converter.Tasks.empty());
  for (const QString& message : h.Dialogs.Messages) QVERIFY(!message.startsWith(Completed));
}

void BatchTest::stopWithoutTaskEndsAtOnce() {
  BatchHarness h;
  TForm1& form = *h.Form;
  h.AddRows({"/m/a.avi", "/m/b.avi"});
  form.ButtonConvertClick();
  h.Converter.Finish(0, false, "");
  DeliverPosted();
  QVERIFY(!form.Converting);  // between two rows
  form.ButtonStopConvertClick();
  QVERIFY(h.Dialogs.Questions.isEmpty());
  QVERIFY(!form.TimerConvertAgain->isActive());
  QVERIFY(form.QueueDone);
  QVERIFY(form.ButtonConvert->isEnabled());
  QVERIFY(!h.Converter.HasCall("AddInputTask /m/b.avi"));
  QVERIFY(h.Dialogs.Messages.isEmpty());
}

void BatchTest::staleTerminationDoesNotMarkNextBatch() {
  BatchHarness h;
  TForm1& form = *h.Form;
  h.AddRows({"/m/a.avi"});
  form.ButtonConvertClick();
  form.ButtonStopConvertClick();
  // Convert again before the stopped task has ended: clearing the tasks
  // ends it, and its termination must not count for the new row.
  form.ButtonConvertClick();
  DeliverPosted();
  QVERIFY(form.Converting);
  QCOMPARE(h.Cell(0, colProgress), QString());
  h.Converter.Finish(0, false, "");
  DeliverPosted();
  QCOMPARE(h.Cell(0, colProgress), QStringLiteral("Done"));
}

void BatchTest::progressFromWorkerThread() {
  BatchHarness h;
  TForm1& form = *h.Form;
  h.AddRows({"/m/a.mp3"});
  form.ButtonConvertClick();
  h.Converter.Progress(0, 120, 1000, 4096, 4000);
  DeliverPosted();
  QCOMPARE(h.Cell(0, colProgress), QStringLiteral("25%"));
  QCOMPARE(h.Cell(0, colFrames), QStringLiteral("120"));
  QCOMPARE(form.StatusPanelFileSize->text(), QStringLiteral("File Size : 4096"));
  QCOMPARE(form.ProgressBar1->value(), 25);

  // Past the reported length: the cell caps, the bar is full. No video: blank frames.
  h.Converter.Progress(0, -1, 5000, 8192, 4000);
  DeliverPosted();
  QCOMPARE(h.Cell(0, colProgress), QStringLiteral("100%"));
  QCOMPARE(h.Cell(0, colFrames), QStringLiteral(" "));
  QCOMPARE(form.ProgressBar1->value(), 100);
}

void BatchTest::failedRowKeepsReasonAndLog() {
  BatchHarness h;
  TForm1& form = *h.Form;
  h.AddRows({"/m/a.avi"});
  form.ButtonConvertClick();
  h.Converter.Log(0, "Input #0, avi, from '/m/a.avi':");
  h.Converter.Log(-1, "a line of another thread");
  h.Converter.Log(0, "Error while decoding stream #0.0\n");
  h.Converter.Finish(0, true, "Error while decoding stream #0.0");
  DeliverPosted();
  QCOMPARE(h.Cell(0, colProgress), QStringLiteral("Fail"));
  QCOMPARE(h.Row(0)->toolTip(colProgress), QStringLiteral("Error while decoding stream #0.0"));
  QCOMPARE(TForm1::RowLog(h.Row(0)),
           QStringList({"Input #0, avi, from '/m/a.avi':", "Error while decoding stream #0.0"}));
  form.ListView1->setCurrentItem(h.Row(0));
  form.ShowLogClick();
  QVERIFY(h.Dialogs.ShownText.contains(QStringLiteral("Error while decoding")));
}

void BatchTest::closeDuringBatchStopsThenExits() {
  BatchHarness h;
  TForm1& form = *h.Form;
  h.AddRows({"/m/a.avi", "/m/b.avi"});
  form.ButtonConvertClick();
  h.Dialogs.AnswerYes = false;
  QVERIFY(!form.close());
  QCOMPARE(h.Dialogs.Questions, QStringList({"Stop all conversions?"}));
  QVERIFY(h.Converter.HasCall("ResumeTasks"));
  QVERIFY(!h.Converter.HasCall("StopTasks"));
  QVERIFY(form.TimerConvertAgain->isActive());

  // Yes: the row is stopped and the window stays until its output is done.
  h.Dialogs.AnswerYes = true;
  QVERIFY(!form.close());
  QVERIFY(h.Converter.HasCall("StopTasks"));
  QVERIFY(form.isVisible());
  QVERIFY(!form.TimerConvertAgain->isActive());
  h.Converter.Finish(0, false, "");
  DeliverPosted();
  DeliverPosted();  // the exit follows the batch's end
  QVERIFY(!form.isVisible());
  QCOMPARE(h.Cell(0, colProgress), QStringLiteral("Abort"));
  QVERIFY(!h.Converter.HasCall("AddInputTask /m/b.avi"));
}

void BatchTest::stopThenExitBetweenRowsAndExit() {
  {
    // Between two rows nothing runs: the window closes at once.
    BatchHarness h;
    h.AddRows({"/m/a.avi", "/m/b.avi"});
    h.Form->ButtonConvertClick();
    h.Converter.Finish(0, false, "");
    DeliverPosted();
    h.Form->StopThenExit();
    QVERIFY(!h.Form->isVisible());
    QVERIFY(!h.Converter.HasCall("AddInputTask /m/b.avi"));
  }
  // That run ended during its batch; this start is not about its list.
  ClearStoredSettings();
  {
    // Exit and a second stop request end at once.
    BatchHarness h;
    h.AddRows({"/m/a.avi"});
    h.Form->ButtonConvertClick();
    h.Form->StopThenExit();
    QVERIFY(h.Form->isVisible());
    h.Form->StopThenExit();
    QVERIFY(!h.Form->isVisible());
    QVERIFY(h.Dialogs.Questions.isEmpty());
  }
}

void BatchTest::stopSignalsReachGuiThread() {
  int received = 0;
  struct sigaction before {};
  ::sigaction(SIGTERM, nullptr, &before);
  {
    TStopSignals stopSignals([&received] { ++received; });
    QVERIFY(stopSignals.Installed());
    for (int signal : {SIGTERM, SIGHUP}) {
      const int before = received;
      QCOMPARE(::raise(signal), 0);
      QTRY_COMPARE(received, before + 1);
    }
  }
  // The previous handler is back.
  struct sigaction current {};
  ::sigaction(SIGTERM, nullptr, &current);
  QVERIFY(current.sa_handler == before.sa_handler);
}

void BatchTest::outputNamesAndFinishedRows() {
  BatchHarness h;
  TForm1& form = *h.Form;
  h.AddRows({"/m/a.avi", "/m/b.avi"});
  form.ButtonConvertClick();
  QVERIFY(!form.ActionRemoveFinished->isEnabled());
  QCOMPARE(h.Row(0)->toolTip(colOutput), QString::fromStdString(h.OutPath("a.avi")));
  h.Converter.Finish(0, false, "");
  DeliverPosted();
  h.Tick();
  h.Converter.Finish(0, true, "Error while decoding stream #0.0");
  DeliverPosted();
  h.Tick(1);
  QVERIFY(!form.BatchRunning());
  form.RemoveFinishedClick();
  QCOMPARE(form.ListView1->topLevelItemCount(), 1);
  QCOMPARE(h.Cell(0, colFileName), QStringLiteral("/m/b.avi"));

  form.OpenOutputFolderClick();
  QCOMPARE(h.Dialogs.OpenedDocument, h.Out.path());
}

void BatchTest::desktopServicesHarmlessWhenAbsent() {
  // On a machine without the services every call is a quiet no-op; with
  // them, the inhibitor is released again.
  TDesktopIntegration desktop;
  const bool notified =
      desktop.Notify(QStringLiteral("All Conversions Completed"), QStringLiteral("1 Done, 0 Fail, 0 Abort"));
  if (!QDBusConnection::sessionBus().isConnected()) QVERIFY(!notified);
  const bool inhibited = desktop.InhibitSleep(QStringLiteral("Converting files"));
  QCOMPARE(desktop.SleepInhibited(), inhibited);
  if (!QDBusConnection::systemBus().isConnected()) QVERIFY(!inhibited);
  desktop.ReleaseSleep();
  QVERIFY(!desktop.SleepInhibited());
}

void BatchTest::statusTextAndTimeLeft() {
  double now = 100;
  TBatchStatus status([&now] { return now; });
  status.Start({10'000, 30'000, 20'000});  // 60 s of media
  status.RowStarted(0);
  // Not yet stable: no time left is shown.
  now += 2;
  status.RowProgress(4'000);
  QCOMPARE(status.Text(), QStringLiteral("Converting 1 of 3 - 6%"));
  // Paused time does not count as work.
  status.Pause();
  now += 100;
  status.Resume();
  now += 3;  // 5 s of work for 10 s of media: 2x
  status.RowProgress(10'000);
  status.RowEnded();
  status.RowStarted(1);
  QCOMPARE(status.Percent(), 16);
  QCOMPARE(status.SecondsLeft(), 25.0);
  QCOMPARE(status.RowSecondsLeft(), 15.0);
  QCOMPARE(status.Text(), QStringLiteral("Converting 2 of 3 - 16% - about 25 s left (this file about 15 s)"));
  const struct {
    double seconds;
    const char* text;
  } texts[] = {{0.2, "about 1 s"}, {59, "about 59 s"}, {150, "about 3 min"}, {4800, "about 1 h 20 min"}};
  for (const auto& t : texts) QCOMPARE(TimeLeftText(t.seconds), QString::fromLatin1(t.text));
  // A row of unknown length: the batch's time left is not guessed.
  status.Start({10'000, 0});
  status.RowStarted(0);
  now += 10;
  status.RowProgress(5'000);
  QVERIFY(status.SecondsLeft() < 0);
  QVERIFY(status.RowSecondsLeft() > 0);

  // The window's fourth panel follows the batch and empties at its end.
  BatchHarness h;
  TForm1& form = *h.Form;
  h.AddRows({"/m/a.avi", "/m/b.avi"});
  form.ButtonConvertClick();
  // The panel shows the whole text when it fits, else the short one; the
  // tooltip always has the whole text.
  auto panelShows = [&form](const QString& whole) {
    const QString shown = form.StatusPanelBatch->text();
    return form.StatusPanelBatch->toolTip() == whole && (shown == whole || whole.endsWith(shown));
  };
  QVERIFY(panelShows(QStringLiteral("Converting 1 of 2 - 0%")));
  h.Converter.Progress(0, 25, 1000, 12157865, 2000);
  DeliverPosted();
  QVERIFY(panelShows(QStringLiteral("Converting 1 of 2 - 25%")));
  // The size stays in bytes, its tooltip reads easier; the bar says whose
  // progress it shows.
  QCOMPARE(form.StatusPanelFileSize->text(), QStringLiteral("File Size : 12157865"));
  QCOMPARE(form.StatusPanelFileSize->toolTip(), QStringLiteral("11.6 MB"));
  QCOMPARE(form.ProgressBar1->toolTip(), QStringLiteral("Progress of a.avi"));
  h.Converter.Finish(0, false, "");
  DeliverPosted();
  h.Tick();
  QVERIFY(panelShows(QStringLiteral("Converting 2 of 2 - 50%")));
  h.Converter.Finish(0, false, "");
  DeliverPosted();
  h.Tick(1);
  QCOMPARE(form.StatusPanelBatch->text(), QStringLiteral("2 Done"));
  QCOMPARE(form.ProgressBar1->toolTip(), QString());
  // Narrow, the panel shows a shorter form of its text, never a cut one.
  form.ButtonConvertClick();
  h.Converter.Progress(0, 25, 1000, 4096, 2000);
  DeliverPosted();
  for (int width : {400, 120, 60}) {
    form.StatusPanelBatch->setFixedWidth(width);
    form.ShowBatchStatus();
    const QString shown = form.StatusPanelBatch->text();
    QVERIFY2(form.BatchStatus->Texts().contains(shown), qPrintable(shown));
    QVERIFY(shown == form.BatchStatus->Texts().back() || form.StatusPanelBatch->fontMetrics().horizontalAdvance(
                                                             shown) <= form.StatusPanelBatch->contentsRect().width());
  }
  QCOMPARE(form.BatchStatus->Texts().back(), QStringLiteral("25%"));
  form.ButtonStopConvertClick();

  // Two rows at once: both count, and the row time left is the oldest's at
  // its share of the measured speed.
  now = 0;
  status.Start({10'000, 10'000, 10'000});
  status.RowStarted(0);
  status.RowStarted(1);
  now += 5;
  status.RowProgress(0, 5'000);
  status.RowProgress(1, 5'000);
  QCOMPARE(status.Percent(), 33);
  QCOMPARE(status.SecondsLeft(), 10.0);    // 20 s of media at 2 s per s
  QCOMPARE(status.RowSecondsLeft(), 5.0);  // 5 s at 1 s per s
  QCOMPARE(status.ShortText(), QStringLiteral("1-2 of 3 - 33% - 10 s left"));
  status.RowEnded(0);
  status.RowStarted(2);
  QVERIFY(status.Text().startsWith(QStringLiteral("Converting 2-3 of 3 - ")));
}

namespace {

// A window whose batches run up to count rows at once, each slot over a
// fake component of its own.
struct ParallelHarness : BatchHarness {
  std::vector<FakeConverter*> SlotConverters;
  explicit ParallelHarness(int count) {
    Form->MakeConversionService = [this] {
      auto converter = std::make_unique<FakeConverter>();
      SlotConverters.push_back(converter.get());
      return converter;
    };
    Form->Form4->SpinEditSimultaneous->setMaximum(count);
    Form->Form4->SpinEditSimultaneous->setValue(count);
  }
  int Opened() const {
    int inputs = 0;
    for (const FakeConverter* converter : SlotConverters)
      for (const std::string& call : converter->Calls) inputs += call.rfind("AddInputTask", 0) == 0;
    return inputs;
  }
};

}  // namespace

void BatchTest::parallelRowsTakeFreedSlots() {
  ParallelHarness h(2);
  TForm1& form = *h.Form;
  // Two inputs of one name: the rows running side by side get two names.
  h.AddRows({"/m/clip.avi", "/n/clip.avi", "/m/bad.avi", "/m/last.avi"});
  form.ButtonConvertClick();
  QVERIFY(form.Converting);
  QCOMPARE(h.SlotConverters.size(), std::size_t{2});
  FakeConverter& first = *h.SlotConverters[0];
  FakeConverter& second = *h.SlotConverters[1];
  // Just in time: two inputs open, not four.
  QCOMPARE(h.Opened(), 2);
  QCOMPARE(first.SubmittedOutputs, std::vector<std::string>({h.OutPath("clip.avi")}));
  QCOMPARE(second.SubmittedOutputs, std::vector<std::string>({h.OutPath("clip-1.avi")}));
  QVERIFY(first.HasCall("StartTasks 1") && second.HasCall("StartTasks 1"));
  QCOMPARE(first.SubmittedOptions[0].CodecThreads, std::max(1, MachineCores() / 2));
  QVERIFY(!first.OverwriteOutputs && !second.OverwriteOutputs);  // "Overwrite" unchecked

  // Each row shows its own progress; the bar and the size follow the oldest.
  second.Progress(0, 10, 1500, 9999, 2000);
  DeliverPosted();
  QCOMPARE(h.Cell(1, colProgress), QStringLiteral("75%"));
  QCOMPARE(form.ProgressBar1->value(), 0);
  first.Progress(0, 5, 500, 1234, 2000);
  DeliverPosted();
  QCOMPARE(h.Cell(0, colProgress), QStringLiteral("25%"));
  QCOMPARE(form.ProgressBar1->value(), 25);
  QCOMPARE(form.StatusPanelFileSize->text(), QStringLiteral("File Size : 1234"));

  // The second row ends first: its slot takes the next row at once, while
  // the first row still runs.
  second.FailingInputs = {"/m/bad.avi"};
  second.Finish(0, false, "");
  DeliverPosted();
  QCOMPARE(h.Cell(1, colProgress), QStringLiteral("Done"));
  QCOMPARE(h.Row(1)->toolTip(colOutput), QString::fromStdString(h.OutPath("clip-1.avi")));
  QCOMPARE(h.Cell(2, colProgress), QStringLiteral("Fail"));  // could not be opened
  QVERIFY(h.Row(2)->toolTip(colProgress).contains(QStringLiteral("no such file")));
  QCOMPARE(second.Tasks.at(0).Input, std::string("/m/last.avi"));
  QCOMPARE(h.Cell(0, colProgress), QStringLiteral("25%"));
  QVERIFY(h.Dialogs.Messages.isEmpty());

  first.Finish(0, true, "Error while decoding");
  DeliverPosted();
  QCOMPARE(h.Cell(0, colProgress), QStringLiteral("Fail"));
  QVERIFY(form.Converting);
  second.Progress(0, 10, 1000, 4321, 2000);
  DeliverPosted();
  QCOMPARE(form.ProgressBar1->value(), 50);  // now the oldest running row
  h.Dialogs.ChooseOffered = true;
  second.Finish(0, false, "");
  DeliverPosted();
  QCOMPARE(h.Cell(3, colProgress), QStringLiteral("Done"));
  QCOMPARE(h.Dialogs.Messages, QStringList({BatchEndText(2, 2, 0)}));
  QCOMPARE(h.Dialogs.Offers, QStringList({"Open Output Folder"}));
  QCOMPARE(h.Dialogs.OpenedDocument, h.Out.path());
  QVERIFY(!form.Converting);
  QVERIFY(!form.MenusLocked());
  QCOMPARE(h.Opened(), 4);
  QVERIFY(!h.Converter.HasCall("StartTasks 1"));  // the window's own component converts nothing
}

void BatchTest::parallelStopAndPause() {
  ParallelHarness h(2);
  TForm1& form = *h.Form;
  form.Form4->CheckBoxOverwrite->setChecked(true);
  h.AddRows({"/m/a.avi", "/m/b.avi", "/m/c.avi"});
  form.ButtonConvertClick();
  FakeConverter& first = *h.SlotConverters[0];
  FakeConverter& second = *h.SlotConverters[1];
  QVERIFY(first.OverwriteOutputs && second.OverwriteOutputs);

  h.Dialogs.AnswerYes = false;
  form.ButtonStopConvertClick();
  QVERIFY(first.HasCall("PauseTasks") && second.HasCall("PauseTasks"));
  QVERIFY(first.HasCall("ResumeTasks") && second.HasCall("ResumeTasks"));
  QVERIFY(form.Converting);

  h.Dialogs.AnswerYes = true;
  form.ButtonStopConvertClick();
  QVERIFY(first.HasCall("StopTasks") && second.HasCall("StopTasks"));
  QVERIFY(!form.MenusLocked());
  first.Finish(0, false, "stopped at 0:00:01");
  second.Finish(0, false, "stopped at 0:00:01");
  DeliverPosted();
  QCOMPARE(h.Cell(0, colProgress), QStringLiteral("Abort"));
  QCOMPARE(h.Cell(1, colProgress), QStringLiteral("Abort"));
  QVERIFY(h.Row(0)->toolTip(colProgress).startsWith(QStringLiteral("stopped at 0:00:01 - ")));
  // No further row starts, and a stopped batch ends without the message.
  QCOMPARE(h.Cell(2, colProgress), QString());
  QCOMPARE(h.Opened(), 2);
  QVERIFY(h.Dialogs.Messages.isEmpty());

  // Paused, a freed slot takes no row until the batch resumes.
  form.ButtonConvertClick();
  QCOMPARE(h.Opened(), 4);
  auto count = [](const FakeConverter& converter, const char* call) {
    return std::count(converter.Calls.begin(), converter.Calls.end(), std::string(call));
  };
  const auto pauses = count(second, "PauseTasks"), resumes = count(first, "ResumeTasks");
  form.ButtonPauseBatchClick();
  QCOMPARE(count(second, "PauseTasks"), pauses + 1);
  first.Finish(0, false, "");
  DeliverPosted();
  QCOMPARE(h.Opened(), 4);
  form.ButtonPauseBatchClick();
  QVERIFY(count(first, "ResumeTasks") > resumes);
  QCOMPARE(h.Opened(), 5);
  form.ButtonStopConvertClick();
  first.Finish(0, false, "");
  second.Finish(0, false, "");
  DeliverPosted();
  QVERIFY(!form.MenusLocked());

  // With 1 the batch runs on the window's own component, one row at a time.
  form.Form4->SpinEditSimultaneous->setValue(1);
  form.ButtonConvertClick();
  QVERIFY(h.Converter.HasCall("StartTasks 1"));
  QCOMPARE(h.Opened(), 5);
}

namespace {

// The id of a process that has ended and been reaped: what a killed run's
// temporary file names.
long EndedProcess() {
  const pid_t child = ::fork();
  if (child == 0) ::_exit(0);
  ::waitpid(child, nullptr, 0);
  return child;
}

void WriteFile(const QString& path) {
  QFile file(path);
  QVERIFY(file.open(QIODevice::WriteOnly));
  file.write("partial");
}

}  // namespace

void BatchTest::unfinishedRowsOfferedAfterCloseOrSignal() {
  // Row a is done, b converts, c waits, d is unchecked when the program is
  // ended. The next start offers the list as after a crash: a stays done, b
  // and c wait, and the output b's stopped conversion left is named and
  // offered for deletion first. Converting b again then names its output as
  // always: b.avi once deleted, b-1.avi beside the kept one.
  enum TEnd { CloseAnsweredYes, StopSignal, ExitMenu, ParallelClose };
  const struct {
    const char* name;
    TEnd end;
    bool deleteLeftOutput;
  } cases[] = {{"close answered Yes", CloseAnsweredYes, true},
               {"SIGTERM", StopSignal, false},
               {"File Exit, at once", ExitMenu, false},
               {"close, two rows at once", ParallelClose, true}};
  for (const auto& c : cases) {
    qInfo("%s", c.name);
    ClearStoredSettings();
    QTemporaryDir out;
    const QString leftB = QDir(out.path()).filePath(QStringLiteral("b.avi"));
    {
      Harness h;
      TForm1& form = *h.Form;
      std::vector<FakeConverter*> slotConverters;
      if (c.end == ParallelClose) {
        form.MakeConversionService = [&slotConverters] {
          auto converter = std::make_unique<FakeConverter>();
          slotConverters.push_back(converter.get());
          return converter;
        };
        form.Form4->SpinEditSimultaneous->setMaximum(2);
        form.Form4->SpinEditSimultaneous->setValue(2);
      }
      form.EditOutputFolder->setText(out.path());
      h.AddRows({"/m/a.avi", "/m/b.avi", "/m/c.avi", "/m/d.avi"});
      h.Row(3)->setCheckState(colFileName, Qt::Unchecked);
      form.ButtonConvertClick();
      // The converters of a and of b: b's runs when the program is ended
      // (and, two at a time, c's beside it, in a's slot).
      FakeConverter& first = c.end == ParallelClose ? *slotConverters.at(0) : h.Converter;
      FakeConverter& second = c.end == ParallelClose ? *slotConverters.at(1) : h.Converter;
      first.Finish(0, false, "");
      DeliverPosted();
      if (c.end != ParallelClose) h.Tick();
      QCOMPARE(h.Cell(0, colProgress), QStringLiteral("Done"));
      QCOMPARE(second.Tasks.at(0).Output, leftB.toStdString());
      second.Progress(0, 20, 800, 1000, 2000);
      DeliverPosted();
      QCOMPARE(h.Cell(1, colProgress), QStringLiteral("40%"));
      WriteFile(leftB);  // what b's conversion has written so far

      switch (c.end) {
        case CloseAnsweredYes:
        case ParallelClose:
          QVERIFY(!form.close());
          break;
        case StopSignal: {
          TStopSignals stopSignals([&form] { form.StopThenExit(); });
          QCOMPARE(::raise(SIGTERM), 0);
          QTRY_VERIFY(second.HasCall("StopTasks"));
          break;
        }
        case ExitMenu:
          form.ExitClick();
          break;
      }
      if (c.end != ExitMenu) {
        QVERIFY(form.isVisible());  // until the stopped rows' outputs are complete
        second.Finish(0, false, "stopped at 0:00:00.8");
        if (c.end == ParallelClose) first.Finish(0, false, "stopped at 0:00:00.1");  // c, no file kept
        DeliverPosted();
        DeliverPosted();
        QCOMPARE(h.Cell(1, colProgress), QStringLiteral("Abort"));
      }
      QVERIFY(!form.isVisible());
    }

    Harness h;
    h.Dialogs.Answers = {true, c.deleteLeftOutput};
    DeliverPosted();
    QCOMPARE(h.Dialogs.Questions.value(0),
             QStringLiteral("Vexlune was closed during a conversion last time.\nRestore its list of 4 files?"));
    // Exit ends at once: what the running row left is not known, so no
    // file is offered for deletion.
    if (c.end == ExitMenu) {
      QCOMPARE(h.Dialogs.Questions.size(), 1);
    } else {
      QCOMPARE(h.Dialogs.Questions.size(), 2);
      // Only the file that is there: c's output was never kept.
      QVERIFY2(h.Dialogs.Questions[1].contains(QStringLiteral(":\n\n") + leftB + QStringLiteral("\n\n")),
               qPrintable(h.Dialogs.Questions[1]));
    }
    QCOMPARE(QFile::exists(leftB), !c.deleteLeftOutput);
    QCOMPARE(h.Form->ListView1->topLevelItemCount(), 4);
    const char* states[] = {"Done", "", "", ""};
    for (int row = 0; row < 4; ++row) {
      QCOMPARE(h.Cell(row, colProgress), QString::fromLatin1(states[row]));
      QCOMPARE(h.Row(row)->checkState(colFileName), row == 3 ? Qt::Unchecked : Qt::Checked);
    }
    QCOMPARE(h.Cell(1, colFrames), QString());

    h.Row(0)->setCheckState(colFileName, Qt::Unchecked);
    h.Form->ButtonConvertClick();
    QCOMPARE(QString::fromStdString(h.Converter.SubmittedOutputs.at(0)),
             c.deleteLeftOutput ? leftB : QDir(out.path()).filePath(QStringLiteral("b-1.avi")));
    h.Form->ExitClick();
  }

  // A signal after the last row has ended, before the batch's closing
  // message: nothing is left unfinished, and the next start asks nothing.
  ClearStoredSettings();
  {
    BatchHarness h;
    h.AddRows({"/m/a.avi"});
    h.Form->ButtonConvertClick();
    h.Converter.Finish(0, false, "");
    DeliverPosted();
    QVERIFY(h.Form->BatchRunning());
    h.Form->StopThenExit();
    QVERIFY(!h.Form->isVisible());
  }
  Harness h;
  DeliverPosted();
  QVERIFY(h.Dialogs.Questions.isEmpty());
  ClearStoredSettings();
}

void BatchTest::staleTemporaryTakesNoName() {
  // A window killed while writing a.avi left its hidden temporary: the next
  // batch writes a.avi all the same, and the leftover goes. A temporary a
  // running batch writes keeps its name taken.
  BatchHarness h;
  const QString stale = QDir(h.Out.path()).filePath(QStringLiteral(".a.vexlune-%1.avi").arg(EndedProcess()));
  const QString writing = QDir(h.Out.path()).filePath(QStringLiteral(".b.vexlune-%1.avi").arg(::getppid()));
  WriteFile(stale);
  WriteFile(writing);
  h.AddRows({"/m/a.avi", "/m/b.avi"});
  h.Form->ButtonConvertClick();
  QCOMPARE(h.Converter.SubmittedOutputs, std::vector<std::string>({h.OutPath("a.avi")}));
  QVERIFY(!QFile::exists(stale));
  h.Converter.Finish(0, false, "");
  DeliverPosted();
  h.Tick();
  QCOMPARE(h.Converter.SubmittedOutputs, std::vector<std::string>({h.OutPath("a.avi"), h.OutPath("b-1.avi")}));
  QVERIFY(QFile::exists(writing));
}

void BatchTest::handedOverFilesKeepRowStates() {
  // A second start hands a file over during a batch: it waits, as the
  // program's start wires it, and is added after the closing message,
  // leaving the batch's results in view. "Add File" still empties them.
  BatchHarness h;
  TForm1& form = *h.Form;
  QTemporaryDir in;
  const QString handed = QDir(in.path()).filePath(QStringLiteral("handed.avi"));
  WriteFile(handed);
  TMediaDetails details;
  details.Duration = 1'000'000;
  h.Converter.Probes[handed.toStdString()] = details;
  TPendingFiles pending([&form] { return form.BusyForFiles(); },
                        [&form](const QStringList& files) { form.DropPaths(files); });

  h.AddRows({"/m/a.avi", "/m/b.avi"});
  form.ButtonConvertClick();
  pending.Add({handed});
  h.Converter.Finish(0, false, "");
  DeliverPosted();
  pending.Add({});  // between two rows, too, the file waits
  QCOMPARE(pending.Waiting(), QStringList({handed}));
  h.Tick();
  h.Converter.Finish(0, true, "Error while decoding stream #0.0");
  DeliverPosted();
  h.Tick(1);
  QCOMPARE(h.Dialogs.Messages, QStringList({BatchEndText(1, 1, 0)}));
  QTRY_COMPARE(form.ListView1->topLevelItemCount(), 3);
  QCOMPARE(h.Cell(0, colProgress), QStringLiteral("Done"));
  QCOMPARE(h.Cell(1, colProgress), QStringLiteral("Fail"));
  QCOMPARE(h.Row(1)->toolTip(colProgress), QStringLiteral("Error while decoding stream #0.0"));
  QCOMPARE(h.Cell(2, colFileName), handed);
  QCOMPARE(h.Cell(2, colProgress), QString());

  h.Dialogs.FilesToOpen = {};
  form.ButtonAddFileClick();
  for (int row = 0; row < 3; ++row) QCOMPARE(h.Cell(row, colProgress), QString());
}

void BatchTest::windowHoldsHandedOverFilesWhileBusy() {
  // The window's own waiting list: held during the batch, also between two
  // rows, and added once the batch's closing message is gone.
  BatchHarness h;
  TForm1& form = *h.Form;
  QTemporaryDir in;
  const QString handed = QDir(in.path()).filePath(QStringLiteral("handed.avi"));
  WriteFile(handed);
  h.Converter.Probes[handed.toStdString()] = TMediaDetails{};
  h.AddRows({"/m/a.avi", "/m/b.avi"});
  form.ButtonConvertClick();
  form.HandOverFiles({handed});
  h.Converter.Finish(0, false, "");
  DeliverPosted();
  QTest::qWait(300);
  QCOMPARE(form.ListView1->topLevelItemCount(), 2);
  h.Tick();
  h.Converter.Finish(0, false, "");
  DeliverPosted();
  h.Tick(1);
  QCOMPARE(h.Dialogs.Messages, QStringList({BatchEndText(2, 0, 0)}));
  QTRY_COMPARE(form.ListView1->topLevelItemCount(), 3);
  QCOMPARE(h.Cell(2, colFileName), handed);
  QCOMPARE(h.Cell(0, colProgress), QStringLiteral("Done"));
}
