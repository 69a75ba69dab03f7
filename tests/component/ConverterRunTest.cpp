// Batches of real conversions: order of starts and events, the end of the
// batch, stopping, pausing, failures during a run, and removing tasks while
// they run.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <map>
#include <set>
#include <thread>

#include "ConverterTestSupport.h"
#include "binding/FFmpegApi.h"
#include "component/AVProbe.h"
#include "engine/LogThread.h"

namespace vx {
namespace {

using test::AddConversion;
using test::TestClip;
using test::TestClipPath;
using test::TEventRecorder;
using TEvents = std::vector<TEventRecorder::TEvent>;
using TKind = TEventRecorder::TKind;

class ConverterRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::LoadLibraries();
    ASSERT_TRUE(converter.LoadLibraries("", 1)) << converter.LastError();
    converter.SetProgressInterval(100);
    recorder.Attach(converter);
  }

  void AddClips(int count) {
    for (int i = 0; i < count; ++i)
      ASSERT_EQ(AddConversion(converter, TestClipPath(TestClip::VideoAvi), std::to_string(i) + ".avi"), i)
          << converter.LastError();
  }

  // The position of the first event of kind for task index, or -1.
  static int FirstOf(const TEvents& events, TKind kind, std::int32_t index) {
    for (std::size_t i = 0; i < events.size(); ++i)
      if (events[i].Kind == kind && events[i].Index == index) return static_cast<int>(i);
    return -1;
  }
  static int FirstEventOf(const TEvents& events, std::int32_t index) {
    for (std::size_t i = 0; i < events.size(); ++i)
      if (events[i].Kind != TKind::Log && events[i].Index == index) return static_cast<int>(i);
    return -1;
  }

  TEventRecorder recorder;
  TConverter converter;
};

// The per-task terminations in the order raised, then the end of the batch
// once and last.
void ExpectBatchEndLast(const TEvents& terminations, std::size_t tasks) {
  ASSERT_EQ(terminations.size(), tasks + 1);
  const auto& last = terminations.back();
  EXPECT_EQ(last.Index, -1);
  EXPECT_TRUE(last.Finished);
  EXPECT_FALSE(last.Exception);
  EXPECT_EQ(last.Text, "");
  std::set<std::int32_t> indexes;
  for (std::size_t i = 0; i + 1 < terminations.size(); ++i) indexes.insert(terminations[i].Index);
  EXPECT_EQ(indexes.size(), tasks);
  EXPECT_EQ(*indexes.begin(), 0);
  EXPECT_EQ(*indexes.rbegin(), static_cast<std::int32_t>(tasks) - 1);
}

TEST_F(ConverterRunTest, OneAtATimeRunsTasksInOrderOnTheirOwnThreads) {
  AddClips(3);
  converter.StartTasks(1);
  ASSERT_TRUE(recorder.WaitForBatchEnd());
  const TEvents events = recorder.Events();
  const TEvents terminations = recorder.Terminations();
  ExpectBatchEndLast(terminations, 3);
  std::set<std::uint32_t> threads;
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(terminations[static_cast<std::size_t>(i)].Index, i);
    EXPECT_TRUE(terminations[static_cast<std::size_t>(i)].Finished);
    EXPECT_FALSE(terminations[static_cast<std::size_t>(i)].Exception);
    threads.insert(terminations[static_cast<std::size_t>(i)].Thread);
    EXPECT_EQ(converter.Tasks(i).ThreadID, terminations[static_cast<std::size_t>(i)].Thread);
    // Each task reports progress before it ends, and starts after the one
    // before it ended.
    EXPECT_LT(FirstOf(events, TKind::Progress, i), FirstOf(events, TKind::Terminate, i));
    if (i > 0) {
      EXPECT_GT(FirstEventOf(events, i), FirstOf(events, TKind::Terminate, i - 1));
    }
  }
  EXPECT_EQ(threads.size(), 3u);
  EXPECT_EQ(threads.count(TEventRecorder::ThisThread()), 0u);
  // The end of the batch comes from the thread of the last task.
  EXPECT_EQ(terminations.back().Thread, terminations[2].Thread);
  for (int i = 0; i < 3; ++i) {
    TAVProbe probe;
    EXPECT_TRUE(probe.LoadFile(test::ConverterOutputPath(std::to_string(i) + ".avi"))) << probe.LastError();
  }
}

TEST_F(ConverterRunTest, TwoAtATimeStartsTheThirdWhenOneEnds) {
  AddClips(3);
  converter.StartTasks(2);
  ASSERT_TRUE(recorder.WaitForBatchEnd());
  const TEvents events = recorder.Events();
  ExpectBatchEndLast(recorder.Terminations(), 3);
  const int firstEnd = std::min(FirstOf(events, TKind::Terminate, 0), FirstOf(events, TKind::Terminate, 1));
  EXPECT_GT(FirstEventOf(events, 2), firstEnd);
  EXPECT_NE(converter.Tasks(0).ThreadID, converter.Tasks(1).ThreadID);
  for (const auto& end : recorder.Terminations()) EXPECT_TRUE(end.Finished);
}

TEST_F(ConverterRunTest, SerialModeRunsEachTaskOnTheCallingThreadAfterItsTimer) {
  AddClips(2);
  // Opening the inputs logged already; count from here.
  const std::size_t before = recorder.Events().size();
  converter.StartTasks(0);
  // Nothing runs inside the call: the first start waits for the event loop.
  EXPECT_EQ(recorder.Events().size(), before);
  ASSERT_TRUE(recorder.WaitForBatchEnd());
  const TEvents terminations = recorder.Terminations();
  ExpectBatchEndLast(terminations, 2);
  EXPECT_EQ(terminations[0].Index, 0);
  EXPECT_EQ(terminations[1].Index, 1);
  for (const auto& event : recorder.Events())
    if (event.Kind != TKind::Log) {
      EXPECT_EQ(event.Thread, TEventRecorder::ThisThread());
    }
  EXPECT_EQ(converter.Tasks(0).ThreadID, TEventRecorder::ThisThread());
}

TEST_F(ConverterRunTest, AnEmptyListRaisesNothing) {
  for (int parallel : {1, 0, 3}) {
    converter.StartTasks(parallel);
    TEventRecorder::Settle();
    EXPECT_TRUE(recorder.Events().empty()) << "parallel " << parallel;
  }
}

TEST_F(ConverterRunTest, StopEndsTheRunningTaskAndTheWaitingOnesThenTheBatch) {
  const std::string longClip = test::LongClipPath(60);
  ASSERT_EQ(AddConversion(converter, longClip, "long.avi"), 0) << converter.LastError();
  for (int i = 1; i <= 2; ++i)
    ASSERT_EQ(AddConversion(converter, TestClipPath(TestClip::VideoAvi), std::to_string(i) + ".avi"), i);
  // Hold the first task at its first report, so that the stop surely finds
  // it running; a handler may pause, as the window does before it asks.
  std::atomic<bool> held{false};
  recorder.OnProgress = [&](std::int32_t index, std::int32_t) {
    if (index == 0 && !held.exchange(true)) converter.PauseTasks();
  };
  converter.StartTasks(1);
  ASSERT_TRUE(recorder.WaitFor([&](const TEvents&) { return held.load(); }));
  converter.StopTasks();
  ASSERT_TRUE(recorder.WaitForBatchEnd());

  const TEvents terminations = recorder.Terminations();
  ExpectBatchEndLast(terminations, 3);
  for (std::size_t i = 0; i + 1 < terminations.size(); ++i) {
    EXPECT_FALSE(terminations[i].Finished) << "task " << terminations[i].Index;
    EXPECT_FALSE(terminations[i].Exception) << terminations[i].Text;
    if (terminations[i].Index > 0) {
      EXPECT_EQ(terminations[i].Text, "");
      // Never started: no thread of its own, no progress.
      EXPECT_EQ(converter.Tasks(terminations[i].Index).ThreadID, 0u);
      EXPECT_EQ(FirstOf(recorder.Events(), TKind::Progress, terminations[i].Index), -1);
    }
  }
  // The stopped task wrote a complete, readable file.
  TAVProbe probe;
  EXPECT_TRUE(probe.LoadFile(test::ConverterOutputPath("long.avi"))) << probe.LastError();
  // Stopping again changes nothing.
  converter.StopTasks();
  TEventRecorder::Settle();
  EXPECT_EQ(recorder.Terminations().size(), 4u);
  // The outputs of the tasks that never ran were opened when the tasks were
  // built and stay empty; releasing the tasks removes them.
  converter.ClearTasks();
  EXPECT_TRUE(std::filesystem::exists(test::ConverterOutputPath("long.avi")));
  EXPECT_FALSE(std::filesystem::exists(test::ConverterOutputPath("1.avi")));
  EXPECT_FALSE(std::filesystem::exists(test::ConverterOutputPath("2.avi")));
}

TEST_F(ConverterRunTest, APausedTaskMakesNoProgressAndGoesOnWhereItWas) {
  ASSERT_EQ(AddConversion(converter, test::LongClipPath(60), "long.avi"), 0) << converter.LastError();
  std::atomic<bool> held{false};
  std::atomic<std::int32_t> heldAt{-1};
  recorder.OnProgress = [&](std::int32_t, std::int32_t frame) {
    if (!held.exchange(true)) {
      heldAt = frame;
      converter.PauseTasks();
    }
  };
  converter.StartTasks(1);
  ASSERT_TRUE(recorder.WaitFor([&](const TEvents&) { return held.load(); }));
  const std::size_t reportsWhenPaused = recorder.OfKind(TKind::Progress).size();
  TEventRecorder::Settle();
  EXPECT_EQ(recorder.OfKind(TKind::Progress).size(), reportsWhenPaused);
  EXPECT_TRUE(recorder.Terminations().empty());

  converter.ResumeTasks();
  ASSERT_TRUE(recorder.WaitForBatchEnd());
  const TEvents reports = recorder.OfKind(TKind::Progress);
  ASSERT_GT(reports.size(), reportsWhenPaused);
  EXPECT_GE(reports[reportsWhenPaused].Frame, heldAt.load());
  EXPECT_GE(reports.back().Frame, 1400);  // the whole minute at 25 frames per second
  ASSERT_EQ(recorder.Terminations().size(), 2u);
  EXPECT_TRUE(recorder.Terminations()[0].Finished);
}

TEST_F(ConverterRunTest, FailuresEndTheirTaskWithTheMessageAndTheBatchGoesOn) {
  // Task 0 fails while its run opens the encoders (MP2 has a fixed set of
  // bit rates; an unsupported sample rate would not do, since the engine
  // picks the encoder's nearest one), task 1 has no output and fails its
  // start, task 2 converts.
  ASSERT_EQ(AddConversion(converter, TestClipPath(TestClip::VideoAvi), "0.avi",
                          [](TOutputOptions& options) { options.AudioBitrate = 12345; }),
            0);
  ASSERT_EQ(converter.AddInputTask(TestClipPath(TestClip::VideoAvi), nullptr), 1);
  ASSERT_EQ(AddConversion(converter, TestClipPath(TestClip::VideoAvi), "2.avi"), 2);
  converter.StartTasks(1);
  ASSERT_TRUE(recorder.WaitForBatchEnd());

  const TEvents events = recorder.Events();
  const TEvents terminations = recorder.Terminations();
  ExpectBatchEndLast(terminations, 3);
  for (int i = 0; i < 2; ++i) {
    const auto& end = terminations[static_cast<std::size_t>(i)];
    EXPECT_EQ(end.Index, i);
    EXPECT_TRUE(end.Exception);
    EXPECT_FALSE(end.Finished);
    EXPECT_FALSE(end.Text.empty());
    // The message reached OnLog at llQuiet before the termination.
    bool logged = false;
    for (int e = 0; e < FirstOf(events, TKind::Terminate, i); ++e)
      logged = logged || (events[static_cast<std::size_t>(e)].Kind == TKind::Log &&
                          events[static_cast<std::size_t>(e)].Index == i &&
                          events[static_cast<std::size_t>(e)].Level == llQuiet &&
                          events[static_cast<std::size_t>(e)].Text == end.Text);
    EXPECT_TRUE(logged) << end.Text;
  }
  EXPECT_EQ(terminations[0].Text.rfind("Error while opening codec for output stream #0.1", 0), 0u)
      << terminations[0].Text;
  EXPECT_EQ(terminations[1].Text, "Must supply at least one output file");
  EXPECT_EQ(converter.Tasks(1).ThreadID, 0u);
  EXPECT_TRUE(terminations[2].Finished);
  EXPECT_FALSE(terminations[2].Exception);
}

TEST_F(ConverterRunTest, LibraryLinesNameTheTaskOfTheWritingThread) {
  AddClips(1);
  converter.StartTasks(0);  // runs on this thread, which the task keeps as its own
  ASSERT_TRUE(recorder.WaitForBatchEnd());
  ff::av_log(nullptr, AV_LOG_ERROR, "from the task's thread\n");
  std::thread([] { ff::av_log(nullptr, AV_LOG_ERROR, "from another thread\n"); }).join();
  std::map<std::string, std::int32_t> seen;
  for (const auto& event : recorder.OfKind(TKind::Log)) seen[event.Text] = event.Index;
  ASSERT_EQ(seen.count("from the task's thread"), 1u);
  EXPECT_EQ(seen["from the task's thread"], 0);
  ASSERT_EQ(seen.count("from another thread"), 1u);
  EXPECT_EQ(seen["from another thread"], -1);
}

TEST_F(ConverterRunTest, StartingATaskASecondTimeDoesNothing) {
  AddClips(1);
  converter.StartTasks(1);
  ASSERT_TRUE(recorder.WaitForBatchEnd());
  converter.StartTasks(1);
  converter.StopTasks();
  TEventRecorder::Settle();
  EXPECT_EQ(recorder.Terminations().size(), 2u);
}

// Removing tasks while they run or from inside an event: no deadlock, no
// event for a removed task, nothing destroyed under a running thread.
TEST_F(ConverterRunTest, ClearingWhileTasksRunStopsThemSilently) {
  ASSERT_EQ(AddConversion(converter, test::LongClipPath(60), "long0.avi"), 0);
  ASSERT_EQ(AddConversion(converter, test::LongClipPath(60), "long1.avi"), 1);
  std::atomic<bool> running{false};
  recorder.OnProgress = [&](std::int32_t, std::int32_t) { running = true; };
  converter.StartTasks(2);
  ASSERT_TRUE(recorder.WaitFor([&](const TEvents&) { return running.load(); }));
  converter.ClearTasks();
  const std::size_t seen = recorder.Events().size();
  EXPECT_EQ(converter.TaskCount(), 0);
  TEventRecorder::Settle();
  EXPECT_EQ(recorder.Events().size(), seen);
  EXPECT_TRUE(recorder.Terminations().empty());
}

TEST_F(ConverterRunTest, TheBatchEndHandlerMayClearTheList) {
  recorder.OnTerminate = [&](std::int32_t index) {
    if (index == -1) converter.ClearTasks();
  };
  for (int parallel : {1, 0}) {
    AddClips(2);
    const std::size_t before = recorder.Terminations().size();
    converter.StartTasks(parallel);
    // The GUI thread may read LastError while the handler (on a task's
    // thread) clears it.
    ASSERT_TRUE(recorder.WaitFor(
        [&](const TEvents&) { return converter.LastError().empty() && recorder.Terminations().size() == before + 3; }));
    EXPECT_EQ(converter.TaskCount(), 0);
    converter.ClearTasks();  // destroys what the handler could only set aside
  }
}

TEST_F(ConverterRunTest, DeletingARunningTaskLetsTheBatchGoOn) {
  ASSERT_EQ(AddConversion(converter, test::LongClipPath(60), "long.avi"), 0);
  for (int i = 1; i <= 2; ++i)
    ASSERT_EQ(AddConversion(converter, TestClipPath(TestClip::VideoAvi), std::to_string(i) + ".avi"), i);
  std::atomic<bool> running{false};
  recorder.OnProgress = [&](std::int32_t index, std::int32_t) {
    if (index == 0) running = true;
  };
  converter.StartTasks(1);
  ASSERT_TRUE(recorder.WaitFor([&](const TEvents&) { return running.load(); }));
  converter.DeleteTask(0);
  ASSERT_TRUE(recorder.WaitForBatchEnd());
  const TEvents terminations = recorder.Terminations();
  // The two remaining tasks, under their new indexes; none for the removed one.
  ASSERT_EQ(terminations.size(), 3u);
  EXPECT_EQ(terminations[0].Index, 0);
  EXPECT_EQ(terminations[1].Index, 1);
  EXPECT_TRUE(terminations[0].Finished);
  EXPECT_TRUE(terminations[1].Finished);
  EXPECT_EQ(terminations[2].Index, -1);
}

// A run's stage threads (encoding, muxing) stand in for the task's thread:
// what the libraries log on them belongs to the task, as on its own thread.
TEST_F(ConverterRunTest, LibraryLinesOfAStageThreadBelongToItsTask) {
  AddClips(1);
  std::uint32_t taskThread = 0;
  std::thread task([&] { taskThread = TEventRecorder::ThisThread(); });
  task.join();
  converter.Tasks(0).ThreadID = taskThread;
  std::thread stage([&] {
    const TLogThreadStandIn standIn(taskThread);
    ff::av_log(nullptr, AV_LOG_ERROR, "from a stage thread\n");
  });
  stage.join();
  std::thread other([] { ff::av_log(nullptr, AV_LOG_ERROR, "from another thread\n"); });
  other.join();
  std::map<std::string, std::int32_t> indexes;
  for (const TEventRecorder::TEvent& event : recorder.OfKind(TKind::Log)) indexes[event.Text] = event.Index;
  EXPECT_EQ(indexes.at("from a stage thread"), 0);
  EXPECT_EQ(indexes.at("from another thread"), -1);
}

TEST(ConverterLifeTest, DestroyingTheComponentStopsItsRunningTasks) {
  test::LoadLibraries();
  TEventRecorder recorder;
  std::atomic<bool> running{false};
  {
    TConverter converter;
    converter.SetProgressInterval(100);
    recorder.Attach(converter);
    recorder.OnProgress = [&](std::int32_t, std::int32_t) { running = true; };
    ASSERT_EQ(AddConversion(converter, test::LongClipPath(60), "long.avi"), 0);
    ASSERT_EQ(AddConversion(converter, TestClipPath(TestClip::VideoAvi), "short.avi"), 1);
    converter.StartTasks(1);
    ASSERT_TRUE(recorder.WaitFor([&](const TEvents&) { return running.load(); }));
    converter.PauseTasks();  // a paused task, too, ends when its component goes
  }
  const std::size_t seen = recorder.Events().size();
  EXPECT_TRUE(recorder.Terminations().empty());
  TEventRecorder::Settle();
  EXPECT_EQ(recorder.Events().size(), seen);
}

}  // namespace
}  // namespace vx
