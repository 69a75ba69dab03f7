/*
 * Tests the "vhook" option: how its text is split into words for a plug-in, the message and log
 * line when a plug-in cannot be added, the limit on words, the release of hooks by PrepareTask,
 * and the refusal of video stream copy once hooks are set. The fixture's task exposes its hook
 * chain, and the probe plug-in's record of words, configure and release counts is what most checks
 * read. SetUp resets that record so each test starts from zero.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "EngineTestSupport.h"
#include "HookTestSupport.h"

namespace fs = std::filesystem;
using namespace vx;
using namespace vx::test;

namespace {

// A task whose hook chain the tests may look at.
class THookTask : public TTestTask {
 public:
  using TCustomFFmpeg::HookChain;
};

// The message that the "vhook" option raises, or "".
std::string VHookFailure(TCustomFFmpeg& task, const std::string& text) {
  // A failing option throws FFMpegException; its text is returned so tests can compare it exactly.
  try {
    task.SetOption("vhook", text);
  } catch (const FFMpegException& e) {
    return e.what();
  }
  return "";
}

class FrameHookOptionTest : public ::testing::Test {
 protected:
  void SetUp() override { probe.ResetProbe(); }

  // Declared first, so it is constructed, and the libraries loaded, before the two members below.
  THookTask task;  // loads the codec libraries
  TLibraryLogCapture capture;
  TPluginModule probe{VEXLUNE_HOOK_PROBE};
};

}  // namespace

TEST_F(FrameHookOptionTest, PluginWithoutProcessFailsWithTheTextAndLogsTheReason) {
  // The plug-in lacks a Process entry point: the whole option text comes back in the message, and
  // the reason goes to the library log.
  const std::string text = std::string(VEXLUNE_HOOK_NO_PROCESS) + " -i 10";
  EXPECT_EQ(VHookFailure(task, text), "Failed to add video hook function: " + text);
  EXPECT_TRUE(TLibraryLogCapture::Has(
      AV_LOG_ERROR, std::string("Failed to find Process entrypoint in ") + VEXLUNE_HOOK_NO_PROCESS + "\n"));
  EXPECT_FALSE(task.Options().Hooks.UsingVHook);
  EXPECT_TRUE(task.HookChain.IsEmpty());
  // Nothing named at all.
  EXPECT_EQ(VHookFailure(task, "  "), "Failed to add video hook function:   ");
}

TEST_F(FrameHookOptionTest, WordsSplitAtBlanksOrAtBarsWhenTheTextHasOne) {
  // Leading, doubled and trailing blanks yield no empty words, so the probe gets three.
  task.SetOption("vhook", std::string(" ") + VEXLUNE_HOOK_PROBE + "  -i 10 ");
  EXPECT_TRUE(task.Options().Hooks.UsingVHook);
  ASSERT_EQ(probe.Probe().last_argc, 3);
  EXPECT_STREQ(probe.Probe().last_words[0], VEXLUNE_HOOK_PROBE);
  EXPECT_STREQ(probe.Probe().last_words[1], "-i");
  EXPECT_STREQ(probe.Probe().last_words[2], "10");

  // A plug-in in a folder with a blank in its name, a separate copy of the
  // probe with its own record.
  const fs::path folder = fs::path(TestOutputDir()) / "hook folder";
  fs::create_directories(folder);
  const fs::path copy = folder / "probe copy.so";
  fs::copy_file(VEXLUNE_HOOK_PROBE, copy, fs::copy_options::overwrite_existing);
  TPluginModule copied(copy.string());
  copied.ResetProbe();
  // Without a bar every blank splits, including those in the path, so adding the plug-in fails.
  const std::string blanks = copy.string() + " a b";
  EXPECT_EQ(VHookFailure(task, blanks), "Failed to add video hook function: " + blanks);
  // With a bar only bars split: "a b" stays one word and the empty word between the bars is
  // dropped, giving three words.
  task.SetOption("vhook", copy.string() + "|a b||c");
  ASSERT_EQ(copied.Probe().last_argc, 3);
  EXPECT_STREQ(copied.Probe().last_words[0], copy.string().c_str());
  EXPECT_STREQ(copied.Probe().last_words[1], "a b");
  EXPECT_STREQ(copied.Probe().last_words[2], "c");
  EXPECT_EQ(copied.Probe().configured, 1);
  // The probe and the copy; the failed attempt added no entry.
  EXPECT_EQ(task.HookChain.Size(), 2u);
}

TEST_F(FrameHookOptionTest, SixtyThreeWordsFitMoreAreRefused) {
  std::string text = VEXLUNE_HOOK_PROBE;
  // The path plus w1 to w62 makes 63 words, the most accepted.
  for (int i = 1; i < 63; ++i) text += " w" + std::to_string(i);
  task.SetOption("vhook", text);
  EXPECT_EQ(probe.Probe().last_argc, 63);
  EXPECT_STREQ(probe.Probe().last_words[62], "w62");
  text += " w63";
  EXPECT_EQ(VHookFailure(task, text), "Failed to add video hook function: " + text);
  // The refused 64-word text never reached the probe, so configured stays 1.
  EXPECT_EQ(probe.Probe().configured, 1);
  EXPECT_EQ(task.HookChain.Size(), 1u);
}

TEST_F(FrameHookOptionTest, ResetReleasesEveryHookOnceAndClearsUsingVHook) {
  task.SetOption("vhook", VEXLUNE_HOOK_PROBE);
  task.SetOption("vhook", VEXLUNE_HOOK_PROBE);
  ASSERT_TRUE(task.Options().Hooks.UsingVHook);
  task.PrepareTask();
  EXPECT_FALSE(task.Options().Hooks.UsingVHook);
  EXPECT_TRUE(task.HookChain.IsEmpty());
  // Two options loaded two hooks; each is released once.
  EXPECT_EQ(probe.Probe().released, 2);
  // A second reset and release on the emptied chain release nothing more.
  task.PrepareTask();
  task.ReleaseResources();
  EXPECT_EQ(probe.Probe().released, 2);
}

TEST_F(FrameHookOptionTest, VideoStreamCopyIsRefusedWithHooks) {
  ASSERT_TRUE(task.OpenInputFile(TestClipPath(TestClip::VideoAvi))) << task.ErrorText();
  task.SetOption("vhook", VEXLUNE_HOOK_PROBE);
  task.SetOption("vcodec", "copy");
  ASSERT_TRUE(task.OpenOutputFile(OutputPath("vhook-copy.avi"))) << task.ErrorText();
  // The conflict surfaces only when the run starts, recorded on the task rather than thrown.
  task.Start(false);
  EXPECT_TRUE(task.ExceptionRaised());
  EXPECT_EQ(task.ExceptionMessage(), "-vcodec copy and -vhook are incompatible (frames are not decoded)");
  // The run's release emptied the chain.
  EXPECT_EQ(probe.Probe().released, 1);
}
