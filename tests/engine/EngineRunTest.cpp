#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

#include "engine/EngineRun.h"

using namespace vx;
using namespace std::chrono_literals;

namespace {

// Long enough for any healthy run here; reaching it fails the test instead
// of hanging it.
constexpr auto kDeadline = 10s;

// A task whose transcode is a loop of small work units, so the lifecycle can
// be watched without media. Every change of its counters wakes WaitUntil.
class FakeTask : public TEngineRun {
 public:
  bool hasInput = true;
  bool hasOutput = true;
  int units = 3;  // -1: until stopped
  bool throwAt = false;
  std::atomic<int> arrivals{0};  // units that reached the pause gate
  std::atomic<int> done{0};
  std::atomic<int> terminations{0};
  std::atomic<int>* alsoCountTerminations = nullptr;  // outlives the task
  std::atomic<int> released{0};
  std::atomic<int> codecsClosed{0};
  std::vector<std::pair<int, std::string>> log;
  std::thread::id terminateThread;

  FakeTask() {
    OnLog = [this](int level, const std::string& text) { log.emplace_back(level, text); };
    OnTerminate = [this] {
      terminateThread = std::this_thread::get_id();
      if (alsoCountTerminations) ++*alsoCountTerminations;
      Changed([this] { ++terminations; });
    };
  }
  ~FakeTask() override { ShutdownRun(); }

  // True when Condition held before the deadline.
  bool WaitUntil(const std::function<bool()>& Condition) {
    std::unique_lock<std::mutex> lock(changeLock_);
    return changed_.wait_for(lock, kDeadline, Condition);
  }
  // False when Condition did not come to hold within Period: for checking
  // that something does not happen.
  bool WaitUntilFor(std::chrono::milliseconds Period, const std::function<bool()>& Condition) {
    std::unique_lock<std::mutex> lock(changeLock_);
    return changed_.wait_for(lock, Period, Condition);
  }
  bool WaitForTermination() {
    return WaitUntil([this] { return terminations > 0; });
  }

 protected:
  bool HasOutputFiles() const override { return hasOutput; }
  bool HasInputFiles() const override { return hasInput; }
  void Transcode() override {
    while (!StopRequested() && (units < 0 || done < units)) {
      Changed([this] { ++arrivals; });
      WaitWhilePaused();
      if (throwAt) throw FFMpegException("Could not write header for output file #0 (incorrect codec parameters ?)");
      Changed([this] { ++done; });
      std::this_thread::sleep_for(1ms);  // a unit of work
    }
    SetFinished(!StopRequested());
  }
  void CloseOpenCodecs() override { ++codecsClosed; }
  void ReleaseResources() override { ++released; }

 private:
  // Changes a counter under the lock WaitUntil checks its condition under,
  // so that no wake-up is lost.
  void Changed(const std::function<void()>& Change) {
    {
      std::lock_guard<std::mutex> lock(changeLock_);
      Change();
    }
    changed_.notify_all();
  }
  std::mutex changeLock_;
  std::condition_variable changed_;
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
  ASSERT_TRUE(task.WaitForTermination());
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
  ASSERT_TRUE(task.WaitUntil([&] { return task.done >= 5; }));
  task.Pause();
  // The unit under way ends at the gate: once a unit arrived there after the
  // pause, nothing more is done.
  const int arrivedBeforePause = task.arrivals;
  ASSERT_TRUE(task.WaitUntil([&] { return task.arrivals > arrivedBeforePause; }));
  const int paused = task.done;
  EXPECT_FALSE(task.WaitUntilFor(50ms, [&] { return task.done != paused; }));
  task.Resume();
  ASSERT_TRUE(task.WaitUntil([&] { return task.done >= paused + 5; }));
  task.Pause();
  task.Stop();  // resumes the paused thread so it sees the request
  ASSERT_TRUE(task.WaitForTermination());
  EXPECT_EQ(task.terminations, 1);
  EXPECT_FALSE(task.Finished());
  EXPECT_FALSE(task.ExceptionRaised());
}

TEST(EngineRunTest, StopBeforeStartDeliversTerminationOnceFromAnotherThread) {
  std::atomic<int> terminations{0};
  {
    FakeTask task;
    task.alsoCountTerminations = &terminations;
    task.Stop();
    task.Stop();
    ASSERT_TRUE(task.WaitForTermination());
    EXPECT_EQ(task.terminations, 1);
    EXPECT_NE(task.terminateThread, std::this_thread::get_id());
    EXPECT_FALSE(task.Finished());
    EXPECT_FALSE(task.ExceptionRaised());
    task.Stop();  // terminated: ignored
    EXPECT_EQ(task.Start(true), nullptr);
    EXPECT_EQ(task.terminations, 1);
  }
  // The task's end waited for every thread it made: no late second delivery.
  EXPECT_EQ(terminations, 1);
}

TEST(EngineRunTest, DestroyingARunningTaskStopsAndWaitsForIt) {
  std::atomic<int> terminations{0};
  {
    FakeTask task;
    task.units = -1;
    task.OnTerminate = [&] { ++terminations; };
    task.Start(true)->Resume();
    ASSERT_TRUE(task.WaitUntil([&] { return task.done >= 2; }));
    task.Pause();  // even a paused task is woken to end
  }
  EXPECT_EQ(terminations, 1);
}
