// Frame hooks during a conversion: the owner's custom hook (drawing, update,
// errors, stop), the before hook and the hook ranges switching the plug-in
// chain, checked on the pictures of the output.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "EngineTestSupport.h"
#include "HookTestSupport.h"

using namespace vx;
using namespace vx::test;

namespace {

constexpr int kPictures = 30;        // 1.2 s at 25 fps
constexpr int64_t kFrameUs = 40000;  // one picture's time

// Raw (lossless) pictures, so outputs can be compared with the source pixel
// by pixel.
std::string RawGradientClip() {
  LoadLibraries();  // for the pictures read back from the clip
  TestClipSpec spec;
  spec.formatName = "avi";
  spec.videoCodec = "rawvideo";
  spec.audioCodec.clear();
  spec.seconds = 1.2;
  return MadeClip("hook-raw-gradient.avi", spec);
}

std::string RunRaw(TTestTask& task, const std::string& input, const std::string& output) {
  return RunConversion(task, input, output, {{"vcodec", "rawvideo"}});
}

int CountLogged(const TTestTask& task, int level, const std::string& text) {
  int count = 0;
  for (const auto& line : task.LogLines)
    if (line.first == level && line.second == text) ++count;
  return count;
}

// Mean absolute difference of two gray pictures of the same size.
double MeanDifference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  if (a.size() != b.size() || a.empty()) return 1e9;
  double sum = 0;
  for (size_t i = 0; i < a.size(); ++i) sum += std::abs(a[i] - b[i]);
  return sum / static_cast<double>(a.size());
}

// The box the drawing hooks paint: pure red in BGR.
constexpr int kBoxLeft = 40, kBoxTop = 40, kBoxRight = 120, kBoxBottom = 100;
void DrawRedBox(THookBitmap& bitmap) {
  for (int y = kBoxTop; y < kBoxBottom; ++y)
    for (int x = kBoxLeft; x < kBoxRight; ++x) {
      uint8_t* pixel = bitmap.Pixels.data() + static_cast<size_t>(y) * bitmap.Stride + x * 3;
      pixel[0] = 0;    // blue
      pixel[1] = 0;    // green
      pixel[2] = 255;  // red
    }
}
bool InBox(int x, int y) { return x >= kBoxLeft && x < kBoxRight && y >= kBoxTop && y < kBoxBottom; }
// The clip's colours are strong: where one lay outside what BGR holds, it
// was clipped and its gray moved.
bool Clipped(const THookBitmap& bitmap, int x, int y) {
  const uint8_t* bgr = bitmap.Pixels.data() + static_cast<size_t>(y) * bitmap.Stride + x * 3;
  return std::min({bgr[0], bgr[1], bgr[2]}) < 2 || std::max({bgr[0], bgr[1], bgr[2]}) > 253;
}

// Red's luma (16 + 219 × 0.299) as the full-range gray DecodeLumaAt shows.
constexpr int kRedGray = 76;

}  // namespace

TEST(FrameHookRunTest, CustomHookDrawsKeepsOrLosesItsChanges) {
  enum class TBehaviour { Draw, DrawWithoutUpdate, DrawThenThrow };
  struct Case {
    const char* name;
    TBehaviour behaviour;
  };
  const Case cases[] = {{"draw", TBehaviour::Draw},
                        {"update false", TBehaviour::DrawWithoutUpdate},
                        {"throws", TBehaviour::DrawThenThrow}};
  const std::string input = RawGradientClip();
  int w = 0, h = 0;
  const std::vector<uint8_t> source = DecodeLumaAt(input, 0.4, w, h);
  ASSERT_EQ(source.size(), 320u * 240u);

  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TTestTask task;
    std::vector<int> frameNumbers;
    std::vector<int64_t> times;
    THookBitmap seen;  // the bitmap as the hook got it at 0.4 s
    task.OnCustomHook = [&](THookBitmap& bitmap, int frameNumber, int64_t pts, bool& update, bool& stop) {
      EXPECT_TRUE(update);
      EXPECT_FALSE(stop);
      frameNumbers.push_back(frameNumber);
      times.push_back(pts);
      if (pts == 10 * kFrameUs) seen = bitmap;
      DrawRedBox(bitmap);
      if (c.behaviour == TBehaviour::DrawWithoutUpdate) update = false;
      if (c.behaviour == TBehaviour::DrawThenThrow) throw std::runtime_error("boom");
    };
    const std::string output = OutputPath("custom-hook.avi");
    ASSERT_EQ(RunRaw(task, input, output), "");

    ASSERT_EQ(frameNumbers.size(), static_cast<size_t>(kPictures));
    for (int i = 0; i < kPictures; ++i) {
      EXPECT_EQ(frameNumbers[i], i + 1);
      EXPECT_EQ(times[i], i * kFrameUs);
    }
    // The hook saw the picture itself, in BGR order, one row after another.
    ASSERT_EQ(seen.Width, 320);
    ASSERT_EQ(seen.Height, 240);
    ASSERT_GE(seen.Stride, 320 * 3);
    for (int y = 0; y < 240; y += 7)
      for (int x = 0; x < 320; x += 13) {
        if (Clipped(seen, x, y)) continue;
        const uint8_t* bgr = seen.Pixels.data() + static_cast<size_t>(y) * seen.Stride + x * 3;
        const double gray = 0.114 * bgr[0] + 0.587 * bgr[1] + 0.299 * bgr[2];
        ASSERT_NEAR(gray, source[static_cast<size_t>(y) * w + x], 3) << x << "," << y;
      }

    EXPECT_EQ(CountLogged(task, 0, "Error occurs OnCustomHook: boom"),
              c.behaviour == TBehaviour::DrawThenThrow ? kPictures : 0);
    const std::vector<uint8_t> out = DecodeLumaAt(output, 0.4, w, h);
    ASSERT_EQ(out.size(), source.size());
    if (c.behaviour != TBehaviour::Draw) {
      EXPECT_EQ(out, source);
      continue;
    }
    int compared = 0;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        const size_t i = static_cast<size_t>(y) * w + x;
        if (InBox(x, y)) {
          ASSERT_NEAR(out[i], kRedGray, 2) << x << "," << y;
        } else if (!Clipped(seen, x, y)) {
          // The way to BGR and back keeps the luma of colours that BGR holds
          // (up to rounding).
          ASSERT_NEAR(out[i], source[i], 4) << x << "," << y;
          ++compared;
        }
      }
    EXPECT_GT(compared, w * h / 20);  // most of the clip lies outside what BGR holds
  }
}

// The decoder predicts later pictures from earlier ones: a hook that wrote
// into the decoder's own planes would leave its drawing in the pictures that
// follow.
TEST(FrameHookRunTest, DrawingOnOnePictureLeavesTheDecodersPicturesAlone) {
  const std::string input = TestClipPath(TestClip::VideoAvi);  // MPEG-4, predicted pictures
  TTestTask task;
  task.OnCustomHook = [&](THookBitmap& bitmap, int frameNumber, int64_t, bool& update, bool&) {
    if (frameNumber == 1)
      DrawRedBox(bitmap);
    else
      update = false;
  };
  const std::string output = OutputPath("draw-once.avi");
  ASSERT_EQ(RunRaw(task, input, output), "");
  TTestTask plain;
  const std::string plainOutput = OutputPath("no-hook.avi");
  ASSERT_EQ(RunRaw(plain, input, plainOutput), "");
  int w = 0, h = 0;
  const std::vector<uint8_t> first = DecodeLumaAt(output, 0, w, h);
  ASSERT_EQ(first.size(), 320u * 240u);
  EXPECT_NEAR(first[static_cast<size_t>(kBoxTop + 5) * w + kBoxLeft + 5], kRedGray, 2);
  for (const double seconds : {0.04, 0.08, 1.0})
    EXPECT_EQ(DecodeLumaAt(output, seconds, w, h), DecodeLumaAt(plainOutput, seconds, w, h)) << seconds;
}

class FrameHookPluginRunTest : public ::testing::Test {
 protected:
  void SetUp() override { probe.ResetProbe(); }

  TTestTask task;  // loads the codec libraries
  TPluginModule probe{VEXLUNE_HOOK_PROBE};
};

TEST_F(FrameHookPluginRunTest, CustomHookThatStopsIsNotCalledAgainAndPluginsStayOff) {
  task.SetOption("vhook", VEXLUNE_HOOK_PROBE);
  int calls = 0;
  task.OnCustomHook = [&](THookBitmap&, int frameNumber, int64_t, bool&, bool& stop) {
    ++calls;
    stop = frameNumber == 3;
  };
  ASSERT_EQ(RunRaw(task, RawGradientClip(), OutputPath("custom-stop.avi")), "");
  EXPECT_EQ(calls, 3);
  EXPECT_EQ(probe.Probe().processed, 0);
}

TEST_F(FrameHookPluginRunTest, HookRangesSwitchThePluginsByTime) {
  // Inverted pictures in 0–0.4 s and 0.6–0.8 s (ends included), the
  // others as they were; after 0.8 s the plug-ins are off for good.
  task.SetOption("vhook", VEXLUNE_HOOK_INVERT);
  task.SetOption("vhook", VEXLUNE_HOOK_PROBE);
  task.SetHookRanges({{600000, 800000}, {0, 400000}});  // sorted by the engine
  const std::string input = RawGradientClip();
  const std::string output = OutputPath("ranges.avi");
  ASSERT_EQ(RunRaw(task, input, output), "");
  EXPECT_EQ(probe.Probe().processed, 11 + 6);
  EXPECT_EQ(probe.Probe().last_pts, 800000);
  struct Expectation {
    double seconds;
    bool inverted;
  };
  for (const Expectation e : {Expectation{0, true},
                              {0.4, true},
                              {0.44, false},
                              {0.56, false},
                              {0.6, true},
                              {0.8, true},
                              {0.84, false},
                              {1.16, false}}) {
    int w = 0, h = 0;
    const std::vector<uint8_t> in = DecodeLumaAt(input, e.seconds, w, h);
    const std::vector<uint8_t> out = DecodeLumaAt(output, e.seconds, w, h);
    if (e.inverted)
      EXPECT_GT(MeanDifference(in, out), 40) << e.seconds;
    else
      EXPECT_EQ(in, out) << e.seconds;
  }
}

TEST_F(FrameHookPluginRunTest, BeforeHookDecidesPerPictureUntilItStops) {
  struct Case {
    const char* name;
    // The answer at a picture's time; nothing set keeps the last decision.
    std::function<void(THookAction&, int64_t)> hook;
    int calls;      // pictures asked about
    int processed;  // pictures the plug-in saw
    bool logged;
  };
  const Case cases[] = {
      {"ignore, continue, stop",
       [](THookAction& action, int64_t pts) {
         if (pts == 0) action = haIgnore;
         if (pts == 10 * kFrameUs) action = haContinue;
         if (pts == 15 * kFrameUs) action = haStop;
       },
       16, 5, false},
      {"throws",
       [](THookAction&, int64_t pts) {
         if (pts == 10 * kFrameUs) throw std::runtime_error("no more");
       },
       11, 10, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    probe.ResetProbe();
    TTestTask run;
    run.SetOption("vhook", VEXLUNE_HOOK_PROBE);
    int calls = 0;
    run.OnBeforeHook = [&](THookAction& action, int64_t pts) {
      ++calls;
      c.hook(action, pts);
    };
    ASSERT_EQ(RunRaw(run, RawGradientClip(), OutputPath("before-hook.avi")), "");
    EXPECT_EQ(calls, c.calls);
    EXPECT_EQ(probe.Probe().processed, c.processed);
    EXPECT_EQ(CountLogged(run, 0, "Error occurs OnBeforeHook: no more"), c.logged ? 1 : 0);
  }
}
