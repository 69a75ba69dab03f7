// Video output: frame-rate synchronisation (duplicating, dropping), the
// frame limit, the recording time inside a run of duplicates, a stop
// between duplicates, crop / scale / pad checked on the
// decoded pictures, and deinterlacing.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <thread>

#include "EngineTestSupport.h"

using namespace vx;
using namespace vx::test;

namespace {

// 2 s at 25 fps whose video leaves out frames 10 to 12: frame 13 comes three
// frame durations after the time the output expects (frame 10's).
std::string VideoGapClip() {
  TestClipSpec spec;
  spec.width = 160;
  spec.height = 120;
  spec.videoGapStart = 0.39;
  spec.videoGapSeconds = 0.12;
  spec.audioCodec.clear();
  return MadeClip("video-gap-3-frames-2s-25fps.mkv", spec);
}

// Raw (lossless) pictures, so decoded outputs can be compared pixel by pixel.
std::string RawClip(TestClipSpec::Pattern pattern, const std::string& pixelFormat = "") {
  TestClipSpec spec;
  spec.formatName = "avi";
  spec.videoCodec = "rawvideo";
  spec.audioCodec.clear();
  spec.seconds = 1.2;
  spec.pattern = pattern;
  spec.pixelFormat = pixelFormat;
  const std::string name = pattern == TestClipSpec::Pattern::LineStripes ? "stripes" : "gradient";
  return MadeClip("raw-" + name + (pixelFormat.empty() ? "" : "-" + pixelFormat) + ".avi", spec);
}

// DecodeLumaAt gives full-range gray: the value it shows for video luma y.
int GrayOf(int y) { return std::clamp((y - 16) * 255 / 219, 0, 255); }

}  // namespace

TEST(VideoOutputTest, FrameRateSynchronisation) {
  struct Case {
    const char* name;
    TOptionList options;
    int frames;  // output frames (-1: frames + dropped = the 47 pictures)
    int duplicated;
  };
  const Case cases[] = {
      // The jump of three frame durations: the picture is encoded three times.
      // The output, now a frame behind, repeats the last picture once more
      // at the end so that it lasts as long as the source.
      {"vsync 1", {{"vsync", "1"}}, 50, 3},
      {"default", {}, 50, 3},
      // No synchronisation: one frame per picture, the jump stays in the time stamps.
      {"vsync 0", {{"vsync", "0"}}, 47, 0},
      {"vsync 2", {{"vsync", "2"}}, 47, 0},
      // Above 1000 frames per second the default does no synchronisation.
      {"default above 1000 fps", {{"r", "1001"}}, 47, 0},
      // A lower output rate drops pictures.
      {"default at 10 fps", {{"r", "10"}}, -1, 0},
      {"frame limit", {{"vsync", "1"}, {"vframes", "10"}}, 10, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string output = OutputPath("sync.mkv");
    TTestTask task;
    task.SetEngineVerbosity(3);
    TOptionList options = c.options;
    options.push_back({"vcodec", "mpeg4"});
    ASSERT_EQ(RunConversion(task, VideoGapClip(), output, options), "");
    const int frames = ReadPacketFacts(output).Video.Count;
    EXPECT_EQ(task.DupFrames, c.duplicated);
    EXPECT_EQ(task.Logged("*** 2 dup!"), c.duplicated == 3);
    if (c.frames >= 0) {
      EXPECT_EQ(frames, c.frames);
      EXPECT_EQ(task.DropFrames, 0);
    } else {
      EXPECT_EQ(frames + task.DropFrames, 47);
      EXPECT_NEAR(frames, 20, 1);
      EXPECT_TRUE(task.Logged("*** drop!"));
    }
  }
}

// A picture time that jumps far ahead (damaged time stamps do so by hours)
// is filled with copies of the last picture only up to the recording time.
TEST(VideoOutputTest, DuplicatesEndAtTheRecordingTime) {
  TestClipSpec spec;
  spec.width = 160;
  spec.height = 120;
  spec.seconds = 4.0;
  spec.videoGapStart = 0.39;
  spec.videoGapSeconds = 3.0;
  spec.audioCodec.clear();
  const std::string source = MadeClip("video-gap-3s-4s-25fps.mkv", spec);
  const std::string output = OutputPath("dups-to-recording-time.avi");
  TTestTask task;
  ASSERT_EQ(RunConversion(task, source, output, {{"vcodec", "mpeg4"}, {"vsync", "1"}, {"t", "1"}}), "");
  // Frames 0 to 9, then the picture after the jump fills the rest of the
  // second, not the three seconds up to its own time.
  EXPECT_EQ(ReadPacketFacts(output).Video.Count, 25);
}

// A real FLV whose streams start about 43 days after the file's first time
// stamp: neither copies of the first picture nor silence fill that jump, in
// any kind of synchronisation, and the output lasts as long as the content
// (1.8 s of packets, although the file's header claims 1.1 s).
TEST(VideoOutputTest, AJumpLongerThanTheSourceIsLeftOutNotFilled) {
  const std::string source = SharedMediaPath("flv-damaged-timestamps-jump.flv");
  if (source.empty()) GTEST_SKIP() << "shared media absent";
  const double sourceSeconds = ReadMediaFacts(source).DurationSeconds;
  ASSERT_GT(sourceSeconds, 0);
  struct TCase {
    const char* Output;
    TOptionList Options;
  };
  const TCase cases[] = {
      {"jump.mp4", {{"acodec", "aac"}}},                                        // sound placed at its source time
      {"jump.avi", {{"acodec", "mp2"}}},                                        // the sound's lead made silence
      {"jump-async.mp4", {{"acodec", "aac"}, {"async", "1"}, {"vsync", "1"}}},  // gaps filled with silence
      {"jump-drift.avi", {{"acodec", "pcm_s16le"}, {"async", "100"}}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Output);
    const std::string output = OutputPath(c.Output);
    TTestTask task;
    task.SetEngineVerbosity(3);
    // A run that fills the jump would copy one picture for weeks: a stop
    // from beside the run ends it, and the test fails instead of hanging.
    TRunLatch latch;
    std::atomic<int> ended{0};
    std::thread guard([&] {
      if (!latch.WaitUntil([&] { return ended > 0; }, std::chrono::seconds(30))) task.Stop();
    });
    TOptionList options = c.Options;
    options.push_back({"vcodec", "mpeg4"});
    const std::string result = RunConversion(task, source, output, options);
    latch.Raise(ended);
    guard.join();
    ASSERT_EQ(result, "");
    EXPECT_TRUE(task.Logged("video timestamp discontinuity"));
    EXPECT_TRUE(task.Logged("audio timestamp discontinuity"));
    const TPacketFacts packets = ReadPacketFacts(output);
    EXPECT_GT(packets.Video.Count, 10);
    EXPECT_GT(packets.Audio.Count, 10);
    for (const TStreamPackets* stream : {&packets.Video, &packets.Audio}) {
      EXPECT_NEAR(stream->First, 0, 0.1);
      EXPECT_LT(stream->End, sourceSeconds + 1.0);
    }
  }
}

TEST(VideoOutputTest, StopRequestEndsADuplicationRunAfterTheCurrentCopy) {
  const std::string output = OutputPath("stop-in-dups.mkv");
  TTestTask task;
  task.SetEngineVerbosity(3);
  task.OnLog = [&](int, const std::string& text) {
    if (text.find("dup!") != std::string::npos) task.Stop();
  };
  ASSERT_EQ(RunConversion(task, VideoGapClip(), output, {{"vcodec", "mpeg4"}, {"vsync", "1"}}), "not finished");
  // Frames 0 to 9, then one copy of frame 13 instead of three.
  EXPECT_EQ(ReadPacketFacts(output).Video.Count, 11);
}

TEST(VideoOutputTest, CropScaleAndPadPlaceThePicture) {
  // Source luma at (x, y) is (x + y + 3 × frame) mod 256. Output pixel
  // (X, Y) inside the pads shows source (left + (X − padLeft) × sx,
  // top + (Y − padTop) × sy); the pads show the pad colour.
  struct Case {
    const char* name;
    TOptionList options;
    int width, height, cropTop, cropLeft, padTop, padBottom, padLeft, padRight, scale;
  };
  const Case cases[] = {
      {"crop",
       {{"croptop", "20"}, {"cropbottom", "20"}, {"cropleft", "40"}, {"cropright", "40"}},
       240,
       200,
       20,
       40,
       0,
       0,
       0,
       0,
       1},
      {"pad",
       {{"padtop", "20"}, {"padbottom", "10"}, {"padleft", "40"}, {"padright", "30"}, {"padcolor", "16777215"}},
       390,
       270,
       0,
       0,
       20,
       10,
       40,
       30,
       1},
      {"crop, scale and pad",
       {{"croptop", "20"},
        {"cropbottom", "20"},
        {"cropleft", "40"},
        {"cropright", "40"},
        {"s", "120x100"},
        {"padtop", "10"},
        {"padbottom", "10"},
        {"padleft", "20"},
        {"padright", "20"}},
       160,
       120,
       20,
       40,
       10,
       10,
       20,
       20,
       2},
  };
  const std::string input = RawClip(TestClipSpec::Pattern::Gradient);
  int sw = 0, sh = 0;
  const std::vector<uint8_t> source = DecodeLumaAt(input, 1.0, sw, sh);
  ASSERT_EQ(sw, 320);
  ASSERT_EQ(sh, 240);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string output = OutputPath("placed.avi");
    TTestTask task;
    TOptionList options = c.options;
    options.push_back({"vcodec", "rawvideo"});
    ASSERT_EQ(RunConversion(task, input, output, options), "");
    int w = 0, h = 0;
    const std::vector<uint8_t> out = DecodeLumaAt(output, 1.0, w, h);
    ASSERT_EQ(w, c.width);
    ASSERT_EQ(h, c.height);
    int compared = 0;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        const int value = out[static_cast<size_t>(y) * w + x];
        const bool pad = y < c.padTop || y >= h - c.padBottom || x < c.padLeft || x >= w - c.padRight;
        if (pad) {
          ASSERT_NEAR(value, GrayOf(task.Options().Video.PadColor[0]), 1) << x << "," << y;
          continue;
        }
        const int sx = c.cropLeft + (x - c.padLeft) * c.scale, sy = c.cropTop + (y - c.padTop) * c.scale;
        const int expected = source[static_cast<size_t>(sy) * sw + sx];
        if (c.scale == 1) {
          ASSERT_EQ(value, expected) << x << "," << y;
        } else if (expected > 8 && expected < 240) {  // away from the wrap at 256
          ASSERT_NEAR(value, expected + 1, 3) << x << "," << y;
        } else {
          continue;
        }
        ++compared;
      }
    EXPECT_GT(compared, (w - c.padLeft - c.padRight) * (h - c.padTop - c.padBottom) * 7 / 10);
  }
}

// Pictures whose rows swap dark and light from one picture to the next, the
// comb that motion leaves between the fields: the deinterlacer builds each
// picture from one field, so it comes out flat. One picture out per picture
// in, the last one included (the deinterlacer holds each back until the next
// arrives); pictures too small for it pass unchanged.
TEST(VideoOutputTest, DeinterlacingFlattensTheCombOfMovingFields) {
  struct Case {
    const char* pixelFormat;
    int width, height;
    bool flattened;
  };
  const Case cases[] = {
      {"", 320, 240, true},
      {"yuyv422", 320, 240, true},  // packed: converted for the filter
      {"", 320, 2, false},          // under 3 lines: left as it is
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.pixelFormat) + " " + std::to_string(c.height));
    TestClipSpec spec;
    spec.formatName = "avi";
    spec.videoCodec = "rawvideo";
    spec.audioCodec.clear();
    spec.seconds = 1.2;
    spec.width = c.width;
    spec.height = c.height;
    spec.pattern = TestClipSpec::Pattern::FieldMotion;
    spec.pixelFormat = c.pixelFormat;
    const std::string input = MadeClip("raw-field-motion-" + std::string(*c.pixelFormat ? c.pixelFormat : "yuv420p") +
                                           "-" + std::to_string(c.height) + ".avi",
                                       spec);
    const std::string output = OutputPath("deinterlaced.avi");
    TTestTask task;
    ASSERT_EQ(RunConversion(task, input, output, {{"vcodec", "rawvideo"}, {"deinterlace", ""}}), "");
    EXPECT_FALSE(task.Logged("deinterlace error."));
    EXPECT_EQ(ReadPacketFacts(output).Video.Count, 30);
    int w = 0, h = 0;
    for (const double t : {0.5, 1.16}) {  // a picture midway and the last one
      SCOPED_TRACE(t);
      const std::vector<uint8_t> source = DecodeLumaAt(input, t, w, h);
      ASSERT_GT(std::abs(source[0] - source[w]), 150);  // the comb in the source
      const std::vector<uint8_t> luma = DecodeLumaAt(output, t, w, h);
      ASSERT_EQ(luma.size(), static_cast<size_t>(c.width) * c.height);
      if (!c.flattened) {
        EXPECT_EQ(luma, source);
        continue;
      }
      for (size_t i = 0; i < luma.size(); ++i) ASSERT_NEAR(luma[i], luma[0], 2) << i;
      EXPECT_TRUE(std::abs(luma[0] - GrayOf(40)) <= 2 || std::abs(luma[0] - GrayOf(200)) <= 2) << int(luma[0]);
    }
  }
}
