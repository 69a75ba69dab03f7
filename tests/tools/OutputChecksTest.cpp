// The checks around an output, through vexlune-batch: the size watchdog
// lets encoders that write their input's size (raw video, PCM) through and
// still stops an output that grows past what its source allows, and the
// check before Done accepts the outputs of every video format, whichever
// way its container seeks.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "DecodedMedia.h"
#include "ToolRun.h"

namespace vx::test {
namespace {

namespace fs = std::filesystem;

std::string OutputCheckClip(const std::string& name, const TestClipSpec& spec) {
  return CachedTestClip("output-check-clips", name, spec);
}

std::uintmax_t FolderBytes(const std::string& folder) {
  std::uintmax_t bytes = 0;
  for (const auto& entry : fs::directory_iterator(folder)) bytes += entry.file_size();
  return bytes;
}

// 30 s of 640x480 pictures kept raw come to about 110 MB at 8 pictures a
// second, more than the encoder's nominal bit rate (which the raw coder
// ignores) lets the watchdog allow: the watchdog must count the pictures.
TEST(OutputChecksTest, ARawAviOfHalfAMinuteAt640x480EndsDone) {
  TestClipSpec spec;
  spec.formatName = "avi";
  spec.seconds = 30;
  spec.width = 640;
  spec.height = 480;
  spec.frameRateNum = 8;
  spec.sampleRate = 22050;
  spec.channels = 1;
  const std::string source = OutputCheckClip("640x480-8fps-30s.avi", spec);
  const std::string out = FreshTestFolder("output-checks", "raw-avi");
  const TBatchToolRun run = RunBatchTool({"--format", "AVI - Uncompress (*.avi)", "--out", out, source});
  EXPECT_EQ(run.Out, "row 1: Done\n") << run.Errors;
  EXPECT_GT(FolderBytes(out), 100u * 1000 * 1000);
  fs::remove_all(out);
}

// A Matroska file whose header claims one second although it holds seven
// minutes of sound (its duration element rewritten): the output grows far
// past what one second allows, and the watchdog ends the row with a reason.
TEST(OutputChecksTest, AnOutputThatOutgrowsItsSourceIsStopped) {
  TestClipSpec spec;
  spec.formatName = "matroska";
  spec.seconds = 440;
  spec.videoCodec.clear();
  spec.sampleRate = 22050;
  spec.channels = 1;
  const std::string whole = OutputCheckClip("mp2-440s.mka", spec);
  const fs::path claimsOneSecond = fs::path(whole).parent_path() / "mp2-440s-claims-1s.mka";
  if (!fs::exists(claimsOneSecond)) {
    std::ifstream in(whole, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), {});
    // The segment's duration: element 0x4489, an 8-byte float of
    // milliseconds (the muxer's time scale).
    const std::string id("\x44\x89\x88", 3);
    const std::size_t at = bytes.find(id);
    ASSERT_NE(at, std::string::npos);
    const double oneSecond = 1000.0;
    std::uint64_t bits;
    std::memcpy(&bits, &oneSecond, sizeof bits);
    for (int i = 0; i < 8; ++i) bytes[at + 3 + i] = static_cast<char>(bits >> (56 - 8 * i));
    std::ofstream(claimsOneSecond, std::ios::binary) << bytes;
  }
  const std::string out = FreshTestFolder("output-checks", "runaway");
  const TBatchToolRun run = RunBatchTool({"--format", "WAV - Waveform Audio (*.wav)", "--out", out, claimsOneSecond});
  EXPECT_NE(run.Out.find("row 1: Fail: the output grew to "), std::string::npos) << run.Out << run.Errors;
  EXPECT_NE(run.Out.find("far more than the length and bit rates of the source allow"), std::string::npos);
  EXPECT_TRUE(fs::is_empty(out));
}

// Every video format on a one-minute clip: Done, and the output decodes
// to the clip's length, whichever way its container seeks.
TEST(OutputChecksTest, EveryVideoFormatKeepsAOneMinuteClipWhole) {
  TestClipSpec spec;
  spec.formatName = "avi";
  spec.seconds = 60;
  spec.width = 160;
  spec.height = 120;
  spec.frameRateNum = 5;
  spec.sampleRate = 22050;
  spec.channels = 1;
  const std::string source = OutputCheckClip("160x120-5fps-60s.avi", spec);
  for (int p = 0; p < static_cast<int>(ProfileCount); ++p) {
    const auto profile = static_cast<TOutputProfile>(p);
    if (profile >= opAac && profile <= opWma) continue;  // the audio-only formats
    SCOPED_TRACE(ProfileText(profile));
    const std::string output = Convert(profile, source, "one-minute");
    if (output.empty()) continue;
    const TDecoded decoded = Decode(output);
    ASSERT_GT(decoded.Video.Frames, 0);
    EXPECT_NEAR(decoded.Video.Length(), spec.seconds, 1.0);
    EXPECT_NEAR(decoded.Audio.End - decoded.Audio.First, spec.seconds, 1.0);
  }
}

}  // namespace
}  // namespace vx::test
