// Promised results through vexlune-batch: clips fitted to the common upload
// sizes land between 90 % and 100 % of the size, rows side by side keep
// their pass statistics apart, and a size too small for a picture worth
// having fails with the size that would work.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "ToolRun.h"
#include "component/QualityMeasure.h"

namespace vx::test {
namespace {

namespace fs = std::filesystem;

// Grainy pictures cost the encoder what it is given, so the rate control
// really has to meet the size; small pictures keep the passes quick.
std::string GrainClip(int seconds) {
  TestClipSpec spec;
  spec.seconds = seconds;
  spec.videoCodec = "mpeg4";
  spec.pattern = TestClipSpec::Pattern::Grain;
  spec.videoOptions = {{"b", "6000000"}};
  return CachedTestClip("fit-size", "grain-" + std::to_string(seconds) + "s.avi", spec);
}

std::vector<std::string> FitArgs(const std::string& format, const std::string& size, const std::string& out) {
  return {"--format", format, "--fit-size", size, "--out", out, "--parallel", "2"};
}

TEST(FitSize, ShortAndLongClipsFitTheCommonSizes) {
  const std::string shortClip = GrainClip(30), longClip = GrainClip(180);
  for (const std::string size : {"8", "25"}) {
    SCOPED_TRACE(size + " MB");
    const std::string out = FreshTestFolder("fit-size", "fit-" + size);
    // Both rows at once: their two-pass statistics must not meet.
    std::vector<std::string> args = FitArgs("MP4 - H.264 Video (*.mp4)", size, out);
    args.push_back(shortClip);
    args.push_back(longClip);
    const TToolRun run = RunBatchTool(args);
    ASSERT_EQ(run.ExitCode, 0) << run.Out << run.Errors;
    EXPECT_EQ(run.Out, "row 1: Done\nrow 2: Done\n") << run.Errors;
    const double limit = std::stod(size) * 1e6;
    for (const std::string name : {"grain-30s.mp4", "grain-180s.mp4"}) {
      const fs::path output = fs::path(out) / name;
      ASSERT_TRUE(fs::exists(output)) << name << "\n" << run.Errors;
      const auto bytes = static_cast<double>(fs::file_size(output));
      EXPECT_LE(bytes, limit) << name << "\n" << run.Errors;
      EXPECT_GE(bytes, 0.9 * limit) << name << "\n" << run.Errors;
      EXPECT_TRUE(OpenMedia(output.string())) << name;
    }
    // Nothing of the passes is left behind: no statistics in the working
    // folder or the output folder, no throwaway outputs.
    EXPECT_FALSE(fs::exists("x264_2pass.log"));
    EXPECT_FALSE(fs::exists("ffmpeg2pass-0.log"));
    std::size_t files = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(out)) ++files;
    EXPECT_EQ(files, 2u);
  }
}

TEST(FitSize, TooSmallASizeFailsNamingASizeThatWorks) {
  const std::string out = FreshTestFolder("fit-size", "too-small");
  std::vector<std::string> args = FitArgs("MP4 - H.264 Video (*.mp4)", "1", out);
  args.push_back(GrainClip(180));
  const TToolRun run = RunBatchTool(args);
  EXPECT_EQ(run.ExitCode, 1);
  EXPECT_NE(run.Out.find("row 1: Fail: 1 MB is too small for this 0:03:00 file"), std::string::npos) << run.Out;
  EXPECT_NE(run.Out.find("MB or more would work."), std::string::npos) << run.Out;
  EXPECT_TRUE(fs::is_empty(out));
}

TEST(FitSize, FormatsWithoutABitRateSaySo) {
  const std::string out = FreshTestFolder("fit-size", "uncompressed");
  const TToolRun run = RunBatchTool(
      {"--format", "AVI - Uncompress (*.avi)", "--fit-size", "8", "--out", out, TestClipPath(TestClip::VideoAvi)});
  EXPECT_EQ(run.ExitCode, 2);
  EXPECT_NE(run.Errors.find("\"AVI - Uncompress\" stores its pictures uncompressed"), std::string::npos) << run.Errors;
  const TToolRun both = RunBatchTool({"--format", "MP4 - H.264 Video (*.mp4)", "--fit-size", "8", "--video-quality",
                                      "High", "--out", out, TestClipPath(TestClip::VideoAvi)});
  EXPECT_EQ(both.ExitCode, 2);
  EXPECT_NE(both.Errors.find("takes the place of the video quality"), std::string::npos) << both.Errors;
}

// A stop during the passes ends the row as Abort; nothing of the passes is
// left beside the outputs (a stop in the last pass keeps what it wrote, as
// any stopped row does).
TEST(FitSize, StopDuringThePassesAbortsTheRow) {
  const std::string out = FreshTestFolder("fit-size", "stopped");
  std::vector<std::string> args = FitArgs("MP4 - H.264 Video (*.mp4)", "8", out);
  args.push_back(GrainClip(30));
  const TToolRun run = RunBatchTool(args, [](pid_t pid) {
    std::this_thread::sleep_for(std::chrono::seconds(2));
    kill(pid, SIGINT);
  });
  EXPECT_EQ(run.ExitCode, 1);
  EXPECT_EQ(run.Out, "row 1: Abort\n") << run.Errors;
  for (const auto& entry : fs::directory_iterator(out))
    EXPECT_EQ(entry.path().filename(), "grain-30s.mp4") << run.Errors;
}

// The search's tries show in the row's log, and the whole file ends near the
// likeness asked for.
TEST(MatchSsim, SearchesTheSettingAndReachesTheLikeness) {
  // Grain loses likeness steadily as the setting rises: a search has
  // something to find.
  const std::string clip = GrainClip(12);
  const std::string out = FreshTestFolder("fit-size", "match");
  const TToolRun run =
      RunMeasuringBatchTool({"--format", "MP4 - H.264 Video (*.mp4)", "--match-ssim", "0.98", "--out", out, clip});
  ASSERT_EQ(run.ExitCode, 0) << run.Out << run.Errors;
  EXPECT_NE(run.Errors.find("row 1: crf "), std::string::npos) << run.Errors;
  EXPECT_NE(run.Errors.find(": SSIM 0."), std::string::npos) << run.Errors;
  EXPECT_NE(run.Errors.find(", predicted size "), std::string::npos) << run.Errors;
  EXPECT_NE(run.Errors.find("row 1: Chosen: crf "), std::string::npos) << run.Errors;
  // The row's output is measured after Done, as any row's is.
  EXPECT_EQ(run.Out.rfind("row 1: Done (", 0), 0u) << run.Out;
  EXPECT_NE(run.Out.find("SSIM 0."), std::string::npos) << run.Out;
  const fs::path output = fs::path(out) / "grain-12s.mp4";
  ASSERT_TRUE(fs::exists(output)) << run.Errors;
  const TQualityResult quality = MeasureQuality(clip, output.string());
  ASSERT_TRUE(quality.Measured) << quality.Error;
  EXPECT_NEAR(quality.Ssim, 0.98, 0.005) << run.Errors;
  // Only the output is left in the folder.
  std::size_t files = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator(out)) ++files;
  EXPECT_EQ(files, 1u);
}

}  // namespace
}  // namespace vx::test
