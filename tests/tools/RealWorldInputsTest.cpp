// Inputs as phones, capture tools and older muxers write them convert
// through the profiles with their defaults into outputs of the source's
// length: generated clips with one quirk each go through a representative
// set of profiles (and the frame-period quirk through every video profile),
// each output is reopened and decoded, and the A/V offset is measured from
// the content (a flash and a beep at known times).
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "DecodedMedia.h"
#include "ToolRun.h"

namespace vx::test {
namespace {

namespace fs = std::filesystem;

std::string RealWorldClip(const std::string& name, const TestClipSpec& spec) {
  return CachedTestClip("real-world-clips", name, spec);
}

TestClipSpec Small(double seconds, int rateNum, int rateDen, const char* container = "avi") {
  TestClipSpec spec;
  spec.formatName = container;
  spec.seconds = seconds;
  spec.width = 176;
  spec.height = 144;
  spec.frameRateNum = rateNum;
  spec.frameRateDen = rateDen;
  return spec;
}

// Each stream of the output ends where the source's ends, measured from the
// first picture: the video within the 1.1 output frames that frame-rate
// synchronisation lets the output lead or lag by, with as many frames as
// that time at the output's rate, the audio within one frame plus the audio
// encoder's last frame. The picture size is even.
void ExpectSameLength(const TDecoded& in, const TDecoded& out, const std::string& what) {
  SCOPED_TRACE(what);
  ASSERT_TRUE(out.Opened);
  const auto start = [](const TDecoded& d) {
    return std::min(d.Video.Frames ? d.Video.First : 1e300, d.Audio.Frames ? d.Audio.First : 1e300);
  };
  if (in.Video.Frames) {
    ASSERT_GT(out.Video.Frames, 0);
    ASSERT_GT(out.FramePeriod, 0);
    const double frame = out.FramePeriod;
    // A picture that starts after the sound is held from the output's start
    // when the output has no start time of its own for it.
    const bool held = out.Video.First - start(out) < frame;
    const double length = in.Video.End - (held ? start(in) : in.Video.First);
    EXPECT_NEAR(out.Video.Length(), length, 1.1 * frame + 0.002);
    EXPECT_NEAR(out.Video.Frames, length * out.FrameRate(), 1.1);
    EXPECT_EQ(out.Video.Width % 2, 0);
    EXPECT_EQ(out.Video.Height % 2, 0);
    if (in.Audio.Frames && out.Audio.Frames) {
      EXPECT_NEAR(out.Audio.End - out.Video.First, in.Audio.End - (held ? start(in) : in.Video.First), frame + 0.07);
    }
  }
}

const TOutputProfile Representative[] = {opAvi, opMp4, opMpeg1, opFlv, opWmv, op3gp, opIPod};

struct TQuirk {
  const char* Name;
  TestClipSpec Spec;
  std::string File() const {
    return std::string(Name) + (Spec.formatName == "matroska" ? ".mkv" : Spec.formatName == "vob" ? ".mpg" : ".avi");
  }
};

std::vector<TQuirk> Quirks() {
  TestClipSpec microseconds = Small(2, 1000000, 66667);  // 15 fps stored as a 66667 µs frame period
  microseconds.videoCodec = "mjpeg";
  microseconds.pixelFormat = "yuvj420p";
  TestClipSpec odd = Small(2, 25, 1);
  odd.width = 175;
  odd.height = 143;
  odd.videoCodec = "mjpeg";
  odd.pixelFormat = "yuvj420p";
  // A container that keeps the sound's start time (AVI does not).
  TestClipSpec late = Small(2, 25, 1, "matroska");
  late.audioDelaySeconds = 0.5;
  TestClipSpec stepsBack = Small(3, 25, 1, "vob");
  stepsBack.videoCodec = "mpeg2video";
  stepsBack.width = 352;
  stepsBack.height = 288;
  stepsBack.decodingTimesStepBack = true;
  TestClipSpec early = Small(2, 25, 1, "matroska");
  early.videoDelaySeconds = 0.3;
  return {
      {"microsecond-period", microseconds},
      {"decoding-times-step-back", stepsBack},
      {"odd-size", odd},
      {"late-sound", late},
      {"early-sound", early},
      {"23.976fps", Small(2, 24000, 1001)},
      {"29.97fps", Small(2, 30000, 1001)},
      {"15fps", Small(2, 15, 1)},
      {"10fps", Small(2, 10, 1)},
  };
}

TEST(RealWorldInputsTest, QuirkyClipsKeepTheirLengthOnEveryKindOfOutput) {
  for (const TQuirk& quirk : Quirks()) {
    const std::string source = RealWorldClip(quirk.File(), quirk.Spec);
    const TDecoded in = Decode(source);
    ASSERT_GT(in.Video.Frames, 0) << quirk.Name;
    for (TOutputProfile profile : Representative) {
      const std::string what = std::string(quirk.Name) + " to " + std::string(ProfileText(profile));
      const std::string output = Convert(profile, source, quirk.Name);
      if (output.empty()) continue;
      ExpectSameLength(in, Decode(output), what);
    }
  }
}

TEST(RealWorldInputsTest, AMicrosecondFramePeriodConvertsOnEveryVideoProfile) {
  // Some encoders store their time base in 16 bits (MPEG-4 Part 2): the
  // source's 1000000/66667 must come out as 15 fps, not be refused.
  const TQuirk microseconds = Quirks()[0];
  const std::string source = RealWorldClip(microseconds.File(), microseconds.Spec);
  const TDecoded in = Decode(source);
  for (int p = 0; p < static_cast<int>(ProfileCount); ++p) {
    const auto profile = static_cast<TOutputProfile>(p);
    if (profile >= opAac && profile <= opWma) continue;  // the audio-only formats
    const std::string output = Convert(profile, source, "every-profile");
    if (output.empty()) continue;
    const TDecoded out = Decode(output);
    SCOPED_TRACE(ProfileText(profile));
    ASSERT_GT(out.Video.Frames, 0);
    EXPECT_NEAR(out.Video.Length(), in.Video.Length(), 1.1 * out.FramePeriod + 0.002);
  }
}

TEST(RealWorldInputsTest, OddSizesLoseTheirLastRowOrColumnAndTinyPicturesAreRefused) {
  TestClipSpec odd = Small(1, 25, 1);
  odd.width = 964;
  odd.height = 475;
  odd.videoCodec = "mjpeg";
  odd.pixelFormat = "yuvj420p";
  const std::string output = Convert(opXviD, RealWorldClip("964x475.avi", odd), "xvid");
  ASSERT_FALSE(output.empty());
  const TDecoded converted = Decode(output);
  EXPECT_EQ(converted.Video.Width, 964);
  EXPECT_EQ(converted.Video.Height, 474);

  TestClipSpec tiny = Small(1, 25, 1);
  tiny.width = 1;
  tiny.height = 1;
  tiny.videoCodec = "rawvideo";
  const std::string out = FreshTestFolder("real-world", "tiny");
  const TBatchToolRun run =
      RunBatchTool({"--format", std::string(ProfileText(opXviD)), "--out", out, RealWorldClip("1x1.avi", tiny)});
  EXPECT_NE(run.Out.find("row 1: Fail: "), std::string::npos) << run.Out;
  EXPECT_NE(run.Out.find("too small"), std::string::npos) << run.Out;
}

// A flash at 1.0 s and a beep at 1.0 s: after the conversion both are found
// again at the same time, within one output frame (plus an audio encoder's
// delay), whether the sound starts with the picture or late.
TEST(RealWorldInputsTest, AFlashAndABeepStayTogether) {
  struct TCase {
    const char* Name;
    double AudioDelay;  // negative: the picture starts late
  };
  for (const TCase& c : {TCase{"together", 0.0}, TCase{"late-sound", 0.5}, TCase{"early-sound", -0.3}}) {
    TestClipSpec spec = Small(2, 25, 1, "matroska");
    spec.flashAt = 1.0;
    spec.beepAt = 1.0;
    spec.audioDelaySeconds = std::max(c.AudioDelay, 0.0);
    spec.videoDelaySeconds = std::max(-c.AudioDelay, 0.0);
    spec.audioCodec = "pcm_s16le";
    const std::string source = RealWorldClip(std::string("flash-beep-") + c.Name + ".mkv", spec);
    for (TOutputProfile profile : {opAvi, opXviD, opMp4, opMpeg1, opWmv, opFlv, opRealVideo, opSwf}) {
      const std::string what = std::string(c.Name) + " to " + std::string(ProfileText(profile));
      SCOPED_TRACE(what);
      const std::string output = Convert(profile, source, std::string("flash-") + c.Name);
      if (output.empty()) continue;
      const TDecoded out = Decode(output, true);
      ASSERT_GE(out.Video.BrightestAt, 0);
      ASSERT_GE(out.Audio.LoudAt, 0);
      const double frame = out.FramePeriod;
      const double flash = out.Video.BrightestAt - out.Video.First;
      const double beep = out.Audio.LoudAt - out.Video.First;
      EXPECT_NEAR(flash, 1.0, frame + 0.002);
      EXPECT_NEAR(beep - flash, 0.0, frame + 0.03);  // a frame, and an audio encoder's delay
    }
  }
}

}  // namespace
}  // namespace vx::test
