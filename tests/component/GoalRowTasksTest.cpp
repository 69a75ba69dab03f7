// A row with a goal as one task to the batch runner: the series' ends stay
// inside the slot until the run has its outcome, which then reaches the
// runner as one task end and the slot's end.
#include <gtest/gtest.h>

#include <string>
#include <vector>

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
  bool SetTaskOutput(std::int32_t index, const std::string& fileName, TOutputOptions*) override {
    Calls.push_back("output " + std::to_string(index) + " " + fileName);
    return true;
  }
  void StartTasks(std::int32_t) override { Calls.push_back("start"); }
  void StopTasks() override { Calls.push_back("stop"); }
  void PauseTasks() override { Calls.push_back("pause"); }
  void ResumeTasks() override { Calls.push_back("resume"); }
  std::string WrittenOutputName(std::int32_t index) const override { return "written " + std::to_string(index); }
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

}  // namespace
}  // namespace vx
