#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "engine/EngineRun.h"

using namespace vx;
using namespace std::chrono_literals;

namespace {

// A task whose transcode is a loop of small work units, so the lifecycle can
// be watched without media.
class FakeTask : public TEngineRun {
 public:
  bool hasInput = true;
  bool hasOutput = true;
  int units = 3;  // -1: until stopped
  bool throwAt = false;
  std::atomic<int> done{0};
  std::atomic<int> terminations{0};
  std::atomic<int> released{0};
  std::atomic<int> codecsClosed{0};
  std::vector<std::pair<int, std::string>> log;
  std::thread::id terminateThread;

  FakeTask() {
    OnLog = [this](int level, const std::string& text) { log.emplace_back(level, text); };
    OnTerminate = [this] {
      terminateThread = std::this_thread::get_id();
      ++terminations;
    };
  }
  ~FakeTask() override { ShutdownRun(); }

  void WaitForTermination() {
    for (int i = 0; i < 500 && terminations == 0; ++i) std::this_thread::sleep_for(10ms);
  }

 protected:
  bool HasOutputFiles() const override { return hasOutput; }
  bool HasInputFiles() const override { return hasInput; }
  void Transcode() override {
    while (!StopRequested() && (units < 0 || done < units)) {
      WaitWhilePaused();
      if (throwAt) throw FFMpegException("Could not write header for output file #0 (incorrect codec parameters ?)");
      ++done;
      std::this_thread::sleep_for(1ms);
    }
    SetFinished(!StopRequested());
  }
  void CloseOpenCodecs() override { ++codecsClosed; }
  void ReleaseResources() override { ++released; }
};

}  // namespace

TEST(EngineRunTest, StartChecksFailAndTerminateOnce) {
  struct Case {
    bool input, output;
    const char* message;
  };
  for (const Case& c : {Case{true, false, "Must supply at least one output file"},
                        Case{false, false, "Must supply at least one output file"},
                        Case{false, true, "Must supply at least one input file"}}) {
    FakeTask task;
    task.hasInput = c.input;
    task.hasOutput = c.output;
    EXPECT_EQ(task.Start(true), nullptr);
    EXPECT_TRUE(task.ExceptionRaised());
    EXPECT_EQ(task.ExceptionMessage(), c.message);
    ASSERT_EQ(task.log.size(), 1u);
    EXPECT_EQ(task.log[0], std::make_pair(-1, std::string(c.message)));
    EXPECT_FALSE(task.Finished());
    EXPECT_TRUE(task.Terminated());
    EXPECT_EQ(task.terminations, 1);
    EXPECT_EQ(task.released, 1);
    // A terminated task cannot be started again.
    EXPECT_EQ(task.Start(true), nullptr);
    EXPECT_EQ(task.terminations, 1);
  }
}

TEST(EngineRunTest, ThreadedRunEndsFinishedOnItsOwnThread) {
  FakeTask task;
  TFFmpegThread* thread = task.Start(true);
  ASSERT_NE(thread, nullptr);
  EXPECT_NE(thread->ThreadID(), 0u);
  EXPECT_TRUE(task.Running());
  EXPECT_EQ(task.Start(true), nullptr);  // already running
  EXPECT_EQ(task.done, 0);               // created suspended
  thread->Resume();
  task.WaitForTermination();
  EXPECT_EQ(task.terminations, 1);
  EXPECT_NE(task.terminateThread, std::this_thread::get_id());
  EXPECT_TRUE(task.Finished());
  EXPECT_FALSE(task.ExceptionRaised());
  EXPECT_FALSE(task.Running());
  EXPECT_EQ(task.WorkerThread(), nullptr);
  EXPECT_EQ(task.done, 3);
  EXPECT_EQ(task.codecsClosed, 1);
  EXPECT_EQ(task.released, 1);
}

TEST(EngineRunTest, FailureBecomesTheTasksMessage) {
  FakeTask task;
  task.throwAt = true;
  EXPECT_EQ(task.Start(false), nullptr);  // inline: ended when Start returns
  EXPECT_EQ(task.terminations, 1);
  EXPECT_TRUE(task.ExceptionRaised());
  EXPECT_FALSE(task.Finished());
  EXPECT_EQ(task.ExceptionMessage(), "Could not write header for output file #0 (incorrect codec parameters ?)");
  ASSERT_FALSE(task.log.empty());
  EXPECT_EQ(task.log.back().first, -1);
  EXPECT_EQ(task.codecsClosed, 1);  // codecs still open are closed after a failure
  EXPECT_EQ(task.released, 1);
}

TEST(EngineRunTest, PausedTaskMakesNoProgressAndStopEndsIt) {
  FakeTask task;
  task.units = -1;
  TFFmpegThread* thread = task.Start(true);
  ASSERT_NE(thread, nullptr);
  thread->Resume();
  while (task.done < 5) std::this_thread::sleep_for(1ms);
  task.Pause();
  std::this_thread::sleep_for(20ms);  // the unit under way ends at the gate
  const int paused = task.done;
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(task.done, paused);
  task.Resume();
  while (task.done < paused + 5) std::this_thread::sleep_for(1ms);
  task.Pause();
  task.Stop();  // resumes the paused thread so it sees the request
  task.WaitForTermination();
  EXPECT_EQ(task.terminations, 1);
  EXPECT_FALSE(task.Finished());
  EXPECT_FALSE(task.ExceptionRaised());
}

TEST(EngineRunTest, StopBeforeStartDeliversTerminationOnceFromAnotherThread) {
  FakeTask task;
  task.Stop();
  task.Stop();
  task.WaitForTermination();
  std::this_thread::sleep_for(20ms);
  EXPECT_EQ(task.terminations, 1);
  EXPECT_NE(task.terminateThread, std::this_thread::get_id());
  EXPECT_FALSE(task.Finished());
  EXPECT_FALSE(task.ExceptionRaised());
  task.Stop();  // terminated: ignored
  EXPECT_EQ(task.Start(true), nullptr);
  EXPECT_EQ(task.terminations, 1);
}

TEST(EngineRunTest, DestroyingARunningTaskStopsAndWaitsForIt) {
  std::atomic<int> terminations{0};
  {
    FakeTask task;
    task.units = -1;
    task.OnTerminate = [&] { ++terminations; };
    task.Start(true)->Resume();
    while (task.done < 2) std::this_thread::sleep_for(1ms);
    task.Pause();  // even a paused task is woken to end
  }
  EXPECT_EQ(terminations, 1);
}
