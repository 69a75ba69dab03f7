// The hook events of real runs: OnCustomHook raised on each task's own
// thread with its index, and a task's HookRanges reaching its engine.
#include <gtest/gtest.h>

#include <map>
#include <mutex>
#include <set>
#include <vector>

#include "ConverterTestSupport.h"
#include "HookTestSupport.h"

namespace vx {
namespace {

using test::AddConversion;
using test::TestClip;
using test::TestClipPath;
using test::TEventRecorder;

// Each test loads the libraries into a fresh converter and attaches the recorder before any task
// is added.
class ConverterHookTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::LoadLibraries();
    ASSERT_TRUE(converter.LoadLibraries("", 1)) << converter.LastError();
    recorder.Attach(converter);
  }

  TEventRecorder recorder;
  TConverter converter;
};

TEST_F(ConverterHookTest, CustomHookReachesTheHandlerWithTheTaskIndexOnTheTasksThread) {
  struct TCall {
    std::int32_t Frame;
    std::uint32_t Thread;
    int Width, Height;
  };
  std::mutex lock;
  std::map<std::int32_t, std::vector<TCall>> calls;
  converter.SetOnCustomHook(
      [&](std::int32_t index, THookBitmap& bitmap, std::int32_t frame, std::int64_t, bool& update, bool&) {
        update = false;
        // Two tasks run at once and call the handler from their own threads, so the map needs the
        // lock.
        std::lock_guard guard(lock);
        calls[index].push_back({frame, TEventRecorder::ThisThread(), bitmap.Width, bitmap.Height});
      });
  for (int i = 0; i < 2; ++i)
    ASSERT_EQ(AddConversion(converter, TestClipPath(TestClip::VideoAvi), std::to_string(i) + ".avi",
                            [](TOutputOptions& options) { options.CustomHook = true; }),
              i)
        << converter.LastError();
  const std::uint32_t guiThread = TEventRecorder::ThisThread();
  converter.StartTasks(2);
  ASSERT_TRUE(recorder.WaitForBatchEnd());

  std::lock_guard guard(lock);
  ASSERT_EQ(calls.size(), 2u);
  for (const auto& [index, taskCalls] : calls) {
    SCOPED_TRACE(index);
    ASSERT_EQ(taskCalls.size(), 50u);  // 2 s at 25 fps
    std::set<std::uint32_t> threads;
    for (std::size_t i = 0; i < taskCalls.size(); ++i) {
      EXPECT_EQ(taskCalls[i].Frame, static_cast<std::int32_t>(i + 1));
      EXPECT_EQ(taskCalls[i].Width, 320);
      EXPECT_EQ(taskCalls[i].Height, 240);
      threads.insert(taskCalls[i].Thread);
    }
    ASSERT_EQ(threads.size(), 1u);
    EXPECT_NE(*threads.begin(), guiThread);
    // All calls of a task come from one thread, other than the GUI thread, and it is the ThreadID
    // the task recorded.
    EXPECT_EQ(*threads.begin(), converter.Tasks(index).ThreadID.load());
  }
}

TEST_F(ConverterHookTest, HookRangesOfTheOutputOptionsReachTheEngine) {
  test::TPluginModule probe(VEXLUNE_HOOK_PROBE);
  // The probe's counters are reset so that only this run's pictures are counted.
  probe.ResetProbe();
  ASSERT_EQ(AddConversion(converter, TestClipPath(TestClip::VideoAvi), "ranges.avi",
                          [](TOutputOptions& options) {
                            options.ExtOptions = std::string("vhook=") + VEXLUNE_HOOK_PROBE;
                            options.HookRanges = "200-400, 1000-1080";
                          }),
            0)
      << converter.LastError();
  converter.StartTasks(1);
  ASSERT_TRUE(recorder.WaitForBatchEnd());
  ASSERT_TRUE(recorder.Terminations().front().Finished) << recorder.Terminations().front().Text;
  // Pictures at 0.20 to 0.40 s and at 1.00 to 1.08 s, both ends included.
  EXPECT_EQ(probe.Probe().processed, 6 + 3);
  // The last picture handed to the probe is the one at 1.08 s, and its pts is 1080000.
  EXPECT_EQ(probe.Probe().last_pts, 1080000);
}

}  // namespace
}  // namespace vx
