// The batch runner without a window: slots over fake components, ends of
// tasks told by hand, and a record of what the runner told its owner.
#include <QDir>
#include <QTemporaryDir>
#include <QtTest>
#include <stdexcept>

#include "AppTests.h"
#include "FakeConverter.h"
#include "profiles/BatchRunner.h"
#include "profiles/Catalogue.h"
#include "profiles/ProfileLists.h"

using namespace vx;
using namespace vx::test;

namespace {

struct RunnerHarness {
  QTemporaryDir Out;
  std::vector<TBatchRow> Rows;
  std::vector<std::unique_ptr<FakeConverter>> Slots;
  TBatchRunner Runner;
  TBatchChoices Choices;
  QStringList Said;  // what the runner told its owner, in order
  std::vector<TBatchEnd> Ends;

  RunnerHarness(int slotCount, const std::vector<std::string>& files) {
    for (const std::string& file : files) Rows.push_back({file, "320x240", true});
    for (int i = 0; i < slotCount; ++i) Slots.push_back(std::make_unique<FakeConverter>());
    TSettingLists lists;
    FillProfileLists(opAvi, lists);
    Choices = {std::string(ProfileText(opAvi)), ListTexts(lists), "AVI", 255, acOriginal, vzNone};
    Runner.Events.Rows = [this] { return Rows; };
    Runner.Events.Settings = [this] {
      TRowSettings settings;
      settings.Choices = Choices;
      settings.OutputFolder = Out.path().toStdString();
      settings.CodecThreads = 2;
      return settings;
    };
    Runner.Events.RowStarting = [this](int row, int slot, int pass) {
      Said << QStringLiteral("start %1 in %2%3")
                  .arg(row)
                  .arg(slot)
                  .arg(pass ? QStringLiteral(" pass %1").arg(pass) : QString());
    };
    Runner.Events.RowFailed = [this](int row, int, const TPreparedRow& prepared) {
      Said << QStringLiteral("fail %1%2: %3")
                  .arg(row)
                  .arg(prepared.Raised ? QStringLiteral(" raised") : QString())
                  .arg(QString::fromStdString(prepared.Reason));
    };
    Runner.Events.RowEnded = [this](const TRowEnd& end) {
      Said << QStringLiteral("end %1 %2").arg(end.Row).arg(QString::fromLatin1(RowOutcomeText(end.Outcome)));
    };
    Runner.Events.BatchEnded = [this](TBatchEnd end) {
      Ends.push_back(end);
      Said << QStringLiteral("batch end");
    };
  }

  void Start(bool paced) {
    std::vector<TRowTasks*> tasks;
    for (const auto& slot : Slots) tasks.push_back(slot.get());
    Runner.Start(tasks, paced);
  }
  // The slot's task ends, then the slot's batch, as a component reports them.
  void Finish(int slot, bool finished = true, bool exception = false, const std::string& message = {}) {
    Runner.TaskEnded(slot, 0, finished, exception, message);
    Runner.TaskEnded(slot, -1, true, false, {});
  }
  FakeConverter& Slot(int index) { return *Slots[static_cast<std::size_t>(index)]; }
  std::string OutPath(const char* name) const {
    return QDir(Out.path()).filePath(QString::fromLatin1(name)).toStdString();
  }
  QStringList TakeSaid() { return std::exchange(Said, {}); }
};

}  // namespace

// One row at a time: the convert-again ticks, the gap of two ticks after a
// row's end, unchecked rows skipped, the last row ending the batch on the
// next tick, and Stop between two rows.
void BatchRunnerTest::pacedRowsFollowTheTimer() {
  RunnerHarness h(1, {"/m/a.avi", "/m/skipped.avi", "/m/c.avi"});
  h.Rows[1].Checked = false;
  h.Start(true);
  const TBatchFlags& state = h.Runner.State;
  QVERIFY(state.Converting);
  QCOMPARE(state.CurrentRow, 0);
  QVERIFY(!state.LastRow && !state.QueueDone);
  QCOMPARE(h.Slot(0).SubmittedOutputs, std::vector<std::string>({h.OutPath("a.avi")}));
  QCOMPARE(h.Slot(0).SubmittedOptions.back().CodecThreads, 2);
  QVERIFY(h.Slot(0).HasCall("StartTasks 1"));
  QCOMPARE(h.TakeSaid(), QStringList({"start 0 in 0"}));

  h.Runner.Tick();  // the row still converts
  QCOMPARE(state.TickCount, 0);
  h.Runner.TaskEnded(0, 0, true, false, {});
  QVERIFY(!state.Converting);
  QCOMPARE(h.TakeSaid(), QStringList({"end 0 Done"}));
  h.Runner.TaskEnded(0, -1, true, false, {});
  h.Runner.Tick();
  QVERIFY(!state.Converting);
  QCOMPARE(state.TickCount, 1);
  h.Runner.Tick();
  QVERIFY(state.Converting);
  QCOMPARE(state.CurrentRow, 2);
  QVERIFY(state.LastRow && state.QueueDone);
  QVERIFY(!h.Slot(0).HasCall("AddInputTask /m/skipped.avi"));
  QCOMPARE(h.TakeSaid(), QStringList({"start 2 in 0"}));

  h.Runner.TaskEnded(0, 0, true, true, "Error while decoding");
  h.Runner.TaskEnded(0, -1, true, false, {});
  QVERIFY(h.Slot(0).Tasks.empty());  // the end of the last row's batch clears the tasks
  QCOMPARE(h.TakeSaid(), QStringList({"end 2 Fail"}));
  h.Runner.Tick();
  QCOMPARE(h.TakeSaid(), QStringList({"batch end"}));
  QCOMPARE(h.Ends, std::vector<TBatchEnd>({beCompleted}));
  QVERIFY(!h.Runner.Active());

  // Stop between two rows: nothing runs, so the batch ends at once, without
  // an end to wait for, and no further row starts.
  RunnerHarness s(1, {"/m/a.avi", "/m/b.avi"});
  s.Start(true);
  s.Finish(0);
  s.Runner.Stop();
  QVERIFY(s.Runner.State.QueueDone && !s.Runner.State.Converting);
  QVERIFY(s.Runner.NothingRunning());
  for (int tick = 0; tick < 4; ++tick) s.Runner.Tick();
  QVERIFY(!s.Slot(0).HasCall("AddInputTask /m/b.avi"));
  QCOMPARE(s.TakeSaid(), QStringList({"start 0 in 0", "end 0 Done"}));

  // Stop while a row converts: it is stopped, ends "Abort" (the owner set
  // StopAll), and its end ends the batch.
  RunnerHarness r(1, {"/m/a.avi", "/m/b.avi"});
  r.Start(true);
  r.Runner.State.StopAll = true;
  r.Runner.Stop();
  QVERIFY(r.Slot(0).HasCall("StopTasks"));
  QVERIFY(r.Ends.empty());
  r.Finish(0);
  QCOMPARE(r.TakeSaid(), QStringList({"start 0 in 0", "end 0 Abort", "batch end"}));
  QCOMPARE(r.Ends, std::vector<TBatchEnd>({beStopped}));
}

// Rows that cannot be prepared end "Fail" without a task and the batch goes
// on; the last one ends the batch at once; a task that cannot be started
// ends the batch without a further row.
void BatchRunnerTest::failedRowsAndBrokenStarts() {
  RunnerHarness h(1, {"/m/gone.avi", "/m/badout.avi", "/m/c.avi", "/m/gone2.avi"});
  h.Slot(0).FailingInputs = {"/m/gone.avi", "/m/gone2.avi"};
  h.Slot(0).FailingOutputs = {"/m/badout.avi"};
  h.Start(true);
  QVERIFY(!h.Runner.State.Converting);
  QCOMPARE(h.TakeSaid(), QStringList({"start 0 in 0", "fail 0: /m/gone.avi: no such file or directory"}));
  h.Runner.Tick();
  h.Runner.Tick();
  QCOMPARE(h.TakeSaid(), QStringList({"start 1 in 0", "fail 1: Could not open '" +
                                                          QString::fromStdString(h.OutPath("badout.avi")) + "'"}));
  QVERIFY(h.Slot(0).HasCall("DeleteTask"));
  QVERIFY(h.Slot(0).Tasks.empty());
  h.Runner.Tick();
  h.Runner.Tick();
  h.Finish(0);
  h.TakeSaid();
  h.Runner.Tick();
  h.Runner.Tick();
  // The last row cannot be opened: the batch ends at once, not on a tick.
  QCOMPARE(h.TakeSaid(), QStringList({"start 3 in 0", "fail 3: /m/gone2.avi: no such file or directory", "batch end"}));
  QCOMPARE(h.Ends, std::vector<TBatchEnd>({beCompleted}));

  // A setting that cannot be applied is raised while preparing.
  RunnerHarness raised(1, {"/m/a.avi"});
  raised.Choices.Lists.AudioBitrate.clear();
  raised.Start(false);
  QVERIFY(raised.Slot(0).Tasks.empty());
  QCOMPARE(raised.Said.size(), 3);
  QVERIFY(raised.Said[1].startsWith(QStringLiteral("fail 0 raised: ")));
  QCOMPARE(raised.Ends, std::vector<TBatchEnd>({beCompleted}));

  // No thread for a task, one row at a time and several at once.
  for (const bool paced : {true, false}) {
    RunnerHarness b(paced ? 1 : 2, {"/m/a.avi", "/m/b.avi", "/m/c.avi"});
    b.Slot(paced ? 0 : 1).StartThrows = true;
    b.Start(paced);
    if (paced) {
      QCOMPARE(b.TakeSaid(), QStringList({"start 0 in 0", "fail 0: Cannot create the task's thread", "batch end"}));
      QCOMPARE(b.Ends, std::vector<TBatchEnd>({beBroken}));
      continue;
    }
    // The row running beside it goes on to its end; no further row starts.
    QCOMPARE(b.TakeSaid(), QStringList({"start 0 in 0", "start 1 in 1", "fail 1: Cannot create the task's thread"}));
    QVERIFY(b.Slot(1).HasCall("StopTasks"));
    QVERIFY(b.Runner.State.QueueDone);
    b.Finish(0);
    QCOMPARE(b.TakeSaid(), QStringList({"end 0 Done", "batch end"}));
    QCOMPARE(b.Ends, std::vector<TBatchEnd>({beBroken}));
    QVERIFY(!b.Slot(0).HasCall("AddInputTask /m/c.avi"));
  }
}

// Several rows at once: a row that ends early frees its slot for the next
// row at once while the others run on; rows side by side get distinct
// names; the oldest running row comes first.
void BatchRunnerTest::slotsTakeTheNextRowAtOnce() {
  RunnerHarness h(2, {"/m/clip.avi", "/n/clip.avi", "/m/gone.avi", "/m/last.avi"});
  h.Slot(1).FailingInputs = {"/m/gone.avi"};
  h.Start(false);
  QCOMPARE(h.TakeSaid(), QStringList({"start 0 in 0", "start 1 in 1"}));
  QCOMPARE(h.Slot(0).SubmittedOutputs, std::vector<std::string>({h.OutPath("clip.avi")}));
  QCOMPARE(h.Slot(1).SubmittedOutputs, std::vector<std::string>({h.OutPath("clip-1.avi")}));
  QCOMPARE(h.Runner.RunningRows(), std::vector<int>({0, 1}));
  QVERIFY(h.Runner.State.Converting);

  // The task's end reports the row; the slot frees with the end of its
  // component's batch, and the next row takes it at once.
  h.Runner.TaskEnded(1, 0, true, false, {});
  QCOMPARE(h.TakeSaid(), QStringList({"end 1 Done"}));
  QCOMPARE(h.Runner.SlotRow(1), 1);
  h.Runner.TaskEnded(1, -1, true, false, {});
  QCOMPARE(h.TakeSaid(),
           QStringList({"start 2 in 1", "fail 2: /m/gone.avi: no such file or directory", "start 3 in 1"}));
  QCOMPARE(h.Runner.RunningRows(), std::vector<int>({0, 3}));
  QVERIFY(h.Runner.State.LastRow && h.Runner.State.QueueDone);

  h.Finish(0, true, true, "Error while decoding");
  QCOMPARE(h.Runner.RunningRows(), std::vector<int>({3}));
  QVERIFY(h.Ends.empty());
  h.Finish(1, false);  // stopped before its end
  QCOMPARE(h.TakeSaid(), QStringList({"end 0 Fail", "end 3 Abort", "batch end"}));
  QCOMPARE(h.Ends, std::vector<TBatchEnd>({beCompleted}));
  QVERIFY(!h.Runner.State.Converting);

  // A stale end of a slot that holds no row changes nothing.
  h.Runner.TaskEnded(0, -1, true, false, {});
  QVERIFY(h.Said.isEmpty());

  // The outcome of a task's end.
  const struct {
    bool finished, exception, stopAll;
    TRowOutcome outcome;
  } cases[] = {{true, false, false, roDone},
               {true, true, false, roFail},
               {false, true, true, roFail},
               {false, false, false, roAbort},
               {true, false, true, roAbort}};
  for (const auto& c : cases) QCOMPARE(RowOutcome(c.finished, c.exception, c.stopAll), c.outcome);
}

// The user's pause: the tasks wait, no row starts, a question's pause does
// not lift it; resumed, freed slots take their rows at once and, one row at
// a time, the timer starts the next.
void BatchRunnerTest::pauseHoldsFurtherRows() {
  RunnerHarness h(2, {"/m/a.avi", "/m/b.avi", "/m/c.avi"});
  h.Start(false);
  h.Runner.SetPaused(true);
  QVERIFY(h.Slot(0).HasCall("PauseTasks") && h.Slot(1).HasCall("PauseTasks"));
  h.Runner.ResumeTasks();  // after a question answered No
  QVERIFY(!h.Slot(0).HasCall("ResumeTasks"));
  h.Finish(0);
  QVERIFY(!h.Slot(0).HasCall("AddInputTask /m/c.avi"));
  h.Runner.SetPaused(false);
  QVERIFY(h.Slot(0).HasCall("ResumeTasks"));
  QVERIFY(h.Slot(0).HasCall("AddInputTask /m/c.avi"));

  RunnerHarness p(1, {"/m/a.avi", "/m/b.avi"});
  p.Start(true);
  p.Runner.SetPaused(true);
  p.Finish(0);
  for (int tick = 0; tick < 4; ++tick) p.Runner.Tick();
  QVERIFY(!p.Slot(0).HasCall("AddInputTask /m/b.avi"));
  p.Runner.SetPaused(false);
  p.Runner.Tick();
  p.Runner.Tick();
  QVERIFY(p.Slot(0).HasCall("AddInputTask /m/b.avi"));
  // Paused after the last row ended: the batch still ends.
  p.Runner.SetPaused(true);
  p.Finish(0);
  p.Runner.Tick();
  QCOMPARE(p.Ends, std::vector<TBatchEnd>({beCompleted}));
  QVERIFY(!p.Runner.Paused());  // the pause ends with the batch
}

// The extension points: the preparation hook changes a row's options; the
// finish hook runs a row once more in its slot before it counts as ended.
void BatchRunnerTest::hooksAddPassesToARow() {
  for (const bool paced : {true, false}) {
    RunnerHarness h(1, {"/m/a.avi", "/m/b.avi"});
    std::vector<int> passes;
    h.Runner.PrepareHook = [&passes](TRowTask& task) {
      passes.push_back(task.Pass);
      task.Options.AudioVolume = 100 + task.Pass;
    };
    h.Runner.FinishHook = [](const TRowEnd& end) { return end.Row == 0 && end.Pass == 0; };
    h.Start(paced);
    auto next = [&] {
      h.Finish(0);
      if (paced) {
        h.Runner.Tick();
        h.Runner.Tick();
      }
    };
    next();
    next();
    next();
    if (paced) h.Runner.Tick();
    QCOMPARE(h.Said, QStringList({"start 0 in 0", "start 0 in 0 pass 1", "end 0 Done", "start 1 in 0", "end 1 Done",
                                  "batch end"}));
    QCOMPARE(passes, std::vector<int>({0, 1, 0}));
    QCOMPARE(h.Slot(0).SubmittedOptions[1].AudioVolume, 101);
    QCOMPARE(h.Slot(0).SubmittedOutputs[0], h.Slot(0).SubmittedOutputs[1]);
  }
}
