// A row with a goal as one task to the batch runner: the series' ends stay
// inside the slot until the run has its outcome, which then reaches the
// runner as one task end and the slot's end. The samples of a likeness
// search are measured away from the owner's thread, whose Ended returns at
// once; a stop while a sample is measured ends the row without waiting.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "ConverterTestSupport.h"
#include "component/GoalRowTasks.h"

namespace vx {
namespace {

// Records what reaches the real component.
class TRecordingRowTasks final : public TRowTasks {
 public:
  std::vector<std::string> Calls;
  std::string LastError() const override { return "real error"; }
  void ClearTasks() override { Calls.push_back("clear"); }
  void DeleteTask(std::int32_t) override { Calls.push_back("delete"); }
  std::int32_t AddInputTask(const std::string& fileName, TInputOptions*) override {
    Calls.push_back("add " + fileName);
    return 7;
  }
  bool SetTaskOutput(std::int32_t index, const std::string& fileName, TOutputOptions* options) override {
    Calls.push_back("output " + std::to_string(index) + " " + fileName);
    // The constant-quality setting of a goal's task, for the meters below.
    const std::size_t at = options ? options->ExtOptions.find("vopt=crf=") : std::string::npos;
    if (at != std::string::npos) {
      const std::string value = options->ExtOptions.substr(at + 9, options->ExtOptions.find('\n', at) - at - 9);
      Crfs.push_back(value);
      Crf = std::stod(value);
    }
    return true;
  }
  void StartTasks(std::int32_t) override { Calls.push_back("start"); }
  void StopTasks() override { Calls.push_back("stop"); }
  void PauseTasks() override { Calls.push_back("pause"); }
  void ResumeTasks() override { Calls.push_back("resume"); }
  std::string WrittenOutputName(std::int32_t index) const override { return "written " + std::to_string(index); }

  std::vector<std::string> Crfs;  // the settings of the tasks, in order
  std::atomic<double> Crf{-1};    // the last one, read by the measuring thread
  std::size_t Starts() const { return static_cast<std::size_t>(std::count(Calls.begin(), Calls.end(), "start")); }
};

// The owner's event queue: what the slot posts, from any thread, taken on
// the test's thread.
class TGoalPostBox {
 public:
  void Post(std::int32_t index) {
    std::lock_guard lock(lock_);
    posted_.push_back(index);
    changed_.notify_all();
  }
  std::optional<std::int32_t> Take(std::chrono::milliseconds wait = std::chrono::seconds(20)) {
    std::unique_lock lock(lock_);
    if (!changed_.wait_for(lock, wait, [this] { return !posted_.empty(); })) return std::nullopt;
    const std::int32_t index = posted_.front();
    posted_.pop_front();
    return index;
  }
  std::size_t Count() {
    std::lock_guard lock(lock_);
    return posted_.size();
  }

 private:
  std::mutex lock_;
  std::condition_variable changed_;
  std::deque<std::int32_t> posted_;
};

TEST(GoalRowTasks, WithoutAGoalEverythingGoesStraightThrough) {
  TRecordingRowTasks real;
  TGoalRowTasks tasks(real, {}, "MP4 - H.264 Video (*.mp4)", [](std::int32_t) { FAIL() << "nothing to post"; });
  TInputOptions input;
  TOutputOptions output;
  EXPECT_EQ(tasks.AddInputTask("in.avi", &input), 7);
  EXPECT_TRUE(tasks.SetTaskOutput(7, "out.mp4", &output));
  tasks.StartTasks(1);
  tasks.StopTasks();
  EXPECT_EQ(real.Calls, (std::vector<std::string>{"add in.avi", "output 7 out.mp4", "start", "stop"}));
  EXPECT_EQ(tasks.WrittenOutputName(7), "written 7");
  for (const std::int32_t index : {7, -1}) {
    const std::vector<TGoalRowTasks::TEnd> ends = tasks.Ended({index, true, false, "msg"});
    ASSERT_EQ(ends.size(), 1u);
    EXPECT_EQ(ends[0].Index, index);
    EXPECT_TRUE(ends[0].Finished);
    EXPECT_EQ(ends[0].Message, "msg");
  }
}

// A goal the format cannot meet: no task reaches the real component; the
// end posted from StartTasks gives the runner the row's failure with its
// reason, then the slot's end, and nothing more after that.
TEST(GoalRowTasks, ARunThatFailsAtOnceEndsTheRowOnce) {
  TRecordingRowTasks real;
  std::vector<std::int32_t> posted;
  TRowGoal goal;
  goal.Kind = gkFitSize;
  goal.SizeMB = 8;
  TGoalRowTasks tasks(real, goal, "AVI - Uncompress (*.avi)", [&](std::int32_t index) { posted.push_back(index); });
  TInputOptions input;
  TOutputOptions output;
  output.VideoCodec = "rawvideo";
  ASSERT_EQ(tasks.AddInputTask("in.avi", &input), 0);
  ASSERT_TRUE(tasks.SetTaskOutput(0, "out.avi", &output));
  tasks.StartTasks(1);
  EXPECT_TRUE(real.Calls.empty());
  ASSERT_EQ(posted, std::vector<std::int32_t>{TGoalRowTasks::kGoalRunEndedIndex});

  const std::vector<TGoalRowTasks::TEnd> ends = tasks.Ended({posted.front(), false, false, {}});
  ASSERT_EQ(ends.size(), 2u);
  EXPECT_EQ(ends[0].Index, 0);
  EXPECT_TRUE(ends[0].Exception);
  EXPECT_FALSE(ends[0].Message.empty());
  EXPECT_EQ(ends[1].Index, -1);
  EXPECT_TRUE(tasks.Ended({-1, true, false, {}}).empty());
  EXPECT_EQ(tasks.WrittenOutputName(0), "");

  tasks.ClearTasks();
  EXPECT_EQ(real.Calls, std::vector<std::string>{"clear"});
}

// "Match SSIM" rows on a real 2 s clip (one sample: shorter than four of
// them); the real component only records, so the measurements are stand-ins.
class GoalRowTasksMatch : public ::testing::Test {
 protected:
  void SetUp() override {
    test::LoadLibraries();
    clip = test::LongClipPath(2);
    goal.Kind = gkMatchSsim;
    goal.Ssim = 0.955;
  }

  std::unique_ptr<TGoalRowTasks> Start(TQualityMeter meter) {
    auto tasks = std::make_unique<TGoalRowTasks>(
        real, goal, "MP4 - H.264 Video (*.mp4)", [this](std::int32_t index) { box.Post(index); }, std::move(meter));
    TInputOptions input;
    TOutputOptions output;
    output.VideoCodec = "libx264";
    output.AudioCodec = "aac";
    EXPECT_EQ(tasks->AddInputTask(clip, &input), 0);
    EXPECT_TRUE(tasks->SetTaskOutput(0, "out.mp4", &output));
    tasks->StartTasks(1);
    EXPECT_EQ(real.Starts(), 1u);
    return tasks;
  }

  // Plays the owner's event loop: each task the real component starts ends
  // at once as finished, and each posted event goes to Ended, until the
  // row's ends come out.
  std::vector<TGoalRowTasks::TEnd> RunRow(TGoalRowTasks& tasks) {
    std::size_t ended = 0;
    for (int step = 0; step < 50; ++step) {
      std::vector<TGoalRowTasks::TEnd> ends;
      if (ended < real.Starts()) {
        ++ended;
        EXPECT_TRUE(tasks.Ended({7, true, false, {}}).empty());
        ends = tasks.Ended({-1, true, false, {}});
      } else if (const std::optional<std::int32_t> index = box.Take()) {
        ends = tasks.Ended({*index, false, false, {}});
      } else {
        ADD_FAILURE() << "the row stalled after " << real.Starts() << " tasks";
        return {};
      }
      if (!ends.empty()) return ends;
    }
    ADD_FAILURE() << "the row never ended";
    return {};
  }

  static std::string Joined(const std::vector<std::string>& lines) {
    std::string all;
    for (const std::string& line : lines) all += line + "\n";
    return all;
  }

  std::string clip;
  TRowGoal goal;
  TRecordingRowTasks real;
  TGoalPostBox box;
};

// Likeness falling with the setting (crf 25: 0.950, 20: 0.960): the search
// tries 25, 20 and 23 and encodes the row at 22.5, as when the samples were
// measured in line; every measurement ran on a thread other than the
// owner's. A sample that cannot be measured fails the row with the reason.
TEST_F(GoalRowTasksMatch, TheSearchMeasuredOnAnotherThreadReachesItsChoice) {
  const auto owner = std::this_thread::get_id();
  std::atomic<int> onOwnersThread{0};
  std::atomic<int> measured{0};
  struct TCase {
    bool Measurable;
    std::vector<std::string> Crfs;
    bool Done;
    std::string Message;
  };
  for (const TCase& c : {TCase{true, {"25.0", "20.0", "23.0", "22.5"}, true, "at crf 22.5"},
                         TCase{false, {"25.0"}, false, "could not be measured: the sample is unreadable"}}) {
    SCOPED_TRACE(c.Message);
    real.Calls.clear();
    real.Crfs.clear();
    measured = 0;
    std::unique_ptr<TGoalRowTasks> tasks =
        Start([&, c](const std::string& source, const std::string& encoded, const TQualityOptions& options) {
          if (std::this_thread::get_id() == owner) ++onOwnersThread;
          ++measured;
          EXPECT_EQ(source, clip);
          EXPECT_EQ(encoded, "written 7");
          EXPECT_EQ(options.SourceStart_ms, 0);
          EXPECT_NEAR(static_cast<double>(options.SourceLength_ms), 2000, 100);
          TQualityResult result;
          result.Measured = c.Measurable;
          result.Ssim = 1.0 - real.Crf.load() / 500.0;
          if (!c.Measurable) result.Error = "the sample is unreadable";
          return result;
        });
    const std::vector<TGoalRowTasks::TEnd> ends = RunRow(*tasks);
    ASSERT_EQ(ends.size(), 2u);
    EXPECT_EQ(ends[0].Index, 0);
    EXPECT_EQ(ends[0].Finished, true);
    EXPECT_EQ(ends[0].Exception, !c.Done);
    EXPECT_NE(ends[0].Message.find(c.Message), std::string::npos) << ends[0].Message;
    EXPECT_EQ(ends[1].Index, -1);
    EXPECT_EQ(real.Crfs, c.Crfs);
    EXPECT_EQ(measured.load(), c.Done ? 3 : 1);
    const std::string log = Joined(tasks->TakeLogLines());
    if (c.Done) {
      EXPECT_NE(log.find("Chosen: crf 22.5, the cheapest setting that reaches SSIM 0.955."), std::string::npos) << log;
    }
    EXPECT_EQ(box.Count(), 0u);
  }
  EXPECT_EQ(onOwnersThread.load(), 0);
}

// A measurement that waits until the test lets it go: Ended returns while
// it is out. Let go, the series goes on to its next try (paused, when the
// row was paused meanwhile). Stopped, the row ends as Abort while the
// measurement still runs, and its late result is dropped. A slot destroyed
// while its measurement runs cancels it and waits for its thread; nothing
// is posted after that.
TEST_F(GoalRowTasksMatch, TheOwnersThreadIsFreeWhileASampleIsMeasured) {
  enum TAfter { afRelease, afPauseRelease, afStop, afDestroy };
  for (const TAfter after : {afRelease, afPauseRelease, afStop, afDestroy}) {
    SCOPED_TRACE(after);
    real.Calls.clear();
    struct TGate {
      std::mutex Lock;
      std::condition_variable Changed;
      bool Entered = false, Released = false, Returned = false;
    };
    auto gate = std::make_shared<TGate>();
    // Only the slot's end cancels this meter: a stop must not wait for it.
    const bool honoursCancel = after == afDestroy;
    std::unique_ptr<TGoalRowTasks> tasks =
        Start([gate, honoursCancel](const std::string&, const std::string&, const TQualityOptions& options) {
          std::unique_lock lock(gate->Lock);
          gate->Entered = true;
          gate->Changed.notify_all();
          const auto cancelled = [&] { return honoursCancel && options.Cancelled && options.Cancelled(); };
          const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
          while (!gate->Released && !cancelled() && std::chrono::steady_clock::now() < until)
            gate->Changed.wait_for(lock, std::chrono::milliseconds(5));
          gate->Returned = true;
          gate->Changed.notify_all();
          TQualityResult result;
          result.Measured = gate->Released;
          result.Ssim = 0.99;
          result.Error = "cancelled";
          return result;
        });
    EXPECT_TRUE(tasks->Ended({7, true, false, {}}).empty());
    EXPECT_TRUE(tasks->Ended({-1, true, false, {}}).empty());
    {
      std::unique_lock lock(gate->Lock);
      ASSERT_TRUE(gate->Changed.wait_for(lock, std::chrono::seconds(20), [&] { return gate->Entered; }));
      EXPECT_FALSE(gate->Returned);  // Ended did not wait for it
    }
    EXPECT_EQ(real.Starts(), 1u);

    if (after == afRelease || after == afPauseRelease) {
      if (after == afPauseRelease) tasks->PauseTasks();
      {
        std::lock_guard lock(gate->Lock);
        gate->Released = true;
      }
      gate->Changed.notify_all();
      EXPECT_EQ(box.Take(), TGoalRowTasks::kGoalSampleMeasuredIndex);
      EXPECT_TRUE(tasks->Ended({TGoalRowTasks::kGoalSampleMeasuredIndex, false, false, {}}).empty());
      EXPECT_EQ(real.Starts(), 2u);  // the next setting's sample
      // Paused meanwhile: the next task starts paused.
      EXPECT_EQ(real.Calls.back(), after == afPauseRelease ? "pause" : "start");
    } else if (after == afStop) {
      tasks->StopTasks();
      EXPECT_EQ(box.Take(), TGoalRowTasks::kGoalRunEndedIndex);
      const std::vector<TGoalRowTasks::TEnd> ends = tasks->Ended({TGoalRowTasks::kGoalRunEndedIndex, false, false, {}});
      ASSERT_EQ(ends.size(), 2u);
      EXPECT_EQ(ends[0].Index, 0);
      EXPECT_FALSE(ends[0].Finished);
      EXPECT_FALSE(ends[0].Exception);
      EXPECT_EQ(ends[1].Index, -1);
      {
        std::lock_guard lock(gate->Lock);
        EXPECT_FALSE(gate->Returned);  // the row ended before its measurement
        gate->Released = true;
      }
      gate->Changed.notify_all();
      EXPECT_EQ(real.Starts(), 1u);
    }
    tasks.reset();
    {
      std::lock_guard lock(gate->Lock);
      EXPECT_TRUE(gate->Returned);
    }
    EXPECT_EQ(box.Count(), 0u);
  }
}

}  // namespace
}  // namespace vx
