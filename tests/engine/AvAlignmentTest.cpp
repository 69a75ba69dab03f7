// Audio and video stay in step: sources with a late start, gaps, other frame
// rates and a long running time come out with both streams where the source
// had them, measured on the output packets.
#include <gtest/gtest.h>

#include <cmath>

#include "EngineTestSupport.h"

using namespace vx;
using namespace vx::test;

namespace {

struct TAlignmentCase {
  const char* name;
  TestClipSpec spec;
  TOptionList options;
  double outputFps;
  // Audio synchronisation pads a late audio start with silence: the output's
  // audio then begins with its video.
  bool audioPadded = false;
};

TestClipSpec Small(double seconds, int rateNum, int rateDen) {
  TestClipSpec spec;
  spec.width = 160;
  spec.height = 120;
  spec.seconds = seconds;
  spec.frameRateNum = rateNum;
  spec.frameRateDen = rateDen;
  return spec;
}

// The output's streams must sit where the source's streams sat, relative
// to each other, at the start and at the end, within one output frame. The
// video must last as long as the source's: frame-rate synchronisation lets
// the output run up to 1.1 frames ahead before it drops a picture, so that
// is the bound, plus the container's millisecond rounding.
void ExpectAlignedFrom(const std::string& input, const TAlignmentCase& c) {
  SCOPED_TRACE(c.name);
  const std::string output = OutputPath("aligned.mkv");
  TTestTask task;
  TOptionList options = c.options;
  options.push_back({"vcodec", "mpeg4"});
  options.push_back({"acodec", "mp2"});
  ASSERT_EQ(RunConversion(task, input, output, options), "");
  const TPacketFacts in = ReadPacketFacts(input);
  const TPacketFacts out = ReadPacketFacts(output);
  ASSERT_GT(out.Video.Count, 0);
  ASSERT_GT(out.Audio.Count, 0);
  const double frame = 1.0 / c.outputFps;
  std::printf("%s: source video %.3f-%.3f audio %.3f-%.3f; output video %.3f-%.3f audio %.3f-%.3f\n", c.name,
              in.Video.First, in.Video.End, in.Audio.First, in.Audio.End, out.Video.First, out.Video.End,
              out.Audio.First, out.Audio.End);
  EXPECT_NEAR(out.Audio.First - out.Video.First, c.audioPadded ? 0.0 : in.Audio.First - in.Video.First, frame);
  EXPECT_NEAR(out.Audio.End - out.Video.End, in.Audio.End - in.Video.End, frame);
  EXPECT_NEAR(out.Video.End - out.Video.First, in.Video.End - in.Video.First, 1.1 * frame + 0.002);
}

void ExpectAligned(const TAlignmentCase& c, const std::string& clipName) {
  ExpectAlignedFrom(MadeClip(clipName, c.spec), c);
}

}  // namespace

TEST(AvAlignmentTest, StreamsKeepTheirPlaces) {
  TAlignmentCase lateAudio{"audio starts 0.5 s late", Small(2, 25, 1), {}, 25};
  lateAudio.spec.audioDelaySeconds = 0.5;
  TAlignmentCase lateAudioSynced{"audio starts 0.5 s late, padded", lateAudio.spec, {{"async", "1"}}, 25, true};
  TAlignmentCase audioGap{"audio gap of 0.4 s, padded", Small(2, 25, 1), {{"async", "1"}}, 25};
  audioGap.spec.audioGapStart = 0.8;
  audioGap.spec.audioGapSeconds = 0.4;
  TAlignmentCase videoGap{"video gap of 0.4 s", Small(2, 25, 1), {}, 25};
  videoGap.spec.videoGapStart = 0.8;
  videoGap.spec.videoGapSeconds = 0.4;
  const TAlignmentCase cases[] = {
      lateAudio,
      lateAudioSynced,
      audioGap,
      videoGap,
      {"23.976 to 25 fps", Small(3, 24000, 1001), {{"r", "25"}}, 25},
      {"29.97 to 25 fps", Small(3, 30000, 1001), {{"r", "25"}}, 25},
      {"25 to 29.97 fps", Small(3, 25, 1), {{"r", "30000/1001"}}, 29.97},
      {"25 to 23.976 fps, 48 kHz", Small(3, 25, 1), {{"r", "24000/1001"}, {"ar", "48000"}}, 23.976},
  };
  int index = 0;
  for (const TAlignmentCase& c : cases) ExpectAligned(c, "aligned-" + std::to_string(index++) + ".mkv");
}

TEST(AvAlignmentTest, TenMinutesStayInStep) {
  // Frame-rate and sample-rate conversion over a long run: nothing drifts.
  TestClipSpec spec = Small(600, 30000, 1001);
  spec.sampleRate = 22050;
  spec.channels = 1;
  const TAlignmentCase c{"10 min, 29.97 to 25 fps, 22.05 to 44.1 kHz", spec, {{"r", "25"}, {"ar", "44100"}}, 25};
  ExpectAligned(c, "long-10min-2997fps.mkv");
}

TEST(AvAlignmentTest, RealFilesStayInStep) {
  // Reordered pictures (B-frames) and containers with their own start times.
  int present = 0;
  for (const char* file : {"mp4-h264-560x320-aac.mp4", "vob-mpeg2-720x480-ac3.vob", "mov-h264-560x320-aac.mov"}) {
    const std::string path = SharedMediaPath(file);
    if (path.empty()) continue;
    ++present;
    const TMediaFacts facts = ReadMediaFacts(path);
    ASSERT_TRUE(facts.Opened) << path;
    const TAlignmentCase c{
        file, {}, {{"s", "320x240"}, {"ar", std::to_string(facts.SampleRate)}, {"ac", "2"}}, av_q2d(facts.FrameRate)};
    ExpectAlignedFrom(path, c);
  }
  if (present == 0) GTEST_SKIP() << "shared media not present";
}
