// Video whose stream carries a display matrix (phones store portrait video
// as landscape pictures plus a turn): outputs hold the upright pictures, at
// the upright size or fitted with bars into a fixed frame, and no turn of
// their own; a copied stream keeps its pictures and its turn.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <iterator>

#include "EngineTestSupport.h"
#include "binding/DisplayTurn.h"

using namespace vx;
using namespace vx::test;

namespace {

// The first video stream's frame, sample aspect and display matrix.
struct TGeometry {
  int Width = 0, Height = 0;
  double SampleAspect = 1.0;
  bool Matrix = false;
};

TGeometry ReadGeometry(const std::string& path) {
  TGeometry g;
  const InputContextPtr ic = OpenMediaFile(path);
  if (!ic) return g;
  const int index = ff::av_find_best_stream(ic.get(), AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
  if (index < 0) return g;
  const AVStream* st = ic->streams[index];
  g.Width = st->codecpar->width;
  g.Height = st->codecpar->height;
  const AVRational sar = st->codecpar->sample_aspect_ratio;
  if (sar.num > 0 && sar.den > 0) g.SampleAspect = av_q2d(sar);
  size_t size = 0;
  g.Matrix = ff::av_stream_get_side_data(st, AV_PKT_DATA_DISPLAYMATRIX, &size) != nullptr;
  return g;
}

// Where the light pixels of a picture lie: their bounding box.
struct TBox {
  int Left = 1 << 30, Top = 1 << 30, Right = -1, Bottom = -1;  // inclusive
  bool Found() const { return Right >= 0; }
  double CentreX() const { return (Left + Right) / 2.0; }
  double CentreY() const { return (Top + Bottom) / 2.0; }
  int Width() const { return Right - Left + 1; }
  int Height() const { return Bottom - Top + 1; }
};

TBox LightBox(const std::vector<uint8_t>& luma, int width, int height) {
  TBox box;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      if (luma[static_cast<size_t>(y) * width + x] > 128) {
        box.Left = std::min(box.Left, x);
        box.Right = std::max(box.Right, x);
        box.Top = std::min(box.Top, y);
        box.Bottom = std::max(box.Bottom, y);
      }
  return box;
}

enum TCorner { coTopLeft, coTopRight, coBottomLeft, coBottomRight };

}  // namespace

// A 160x120 clip whose light block sits in the top-left corner of the stored
// pictures, shown turned as its matrix says, through option sets like the
// profiles give. The block is a quarter of each side of the picture, so its
// shape as shown (width x sample aspect / height) is the upright picture's:
// a stretched picture would show a block of the frame's shape instead.
TEST(UprightVideoTest, TurnedSourcesComeOutUprightOnEveryProfile) {
  struct Source {
    int rotation;  // degrees clockwise, as shown
    bool hflip;
    TCorner corner;  // where the block is seen
    bool portrait;
  };
  const Source sources[] = {
      {90, false, coTopRight, true},    {180, false, coBottomRight, false},
      {270, false, coBottomLeft, true}, {270, true, coBottomRight, true},  // turned and mirrored
      {0, true, coTopRight, false},                                        // mirrored only
  };
  struct Profile {
    const char* output;
    TOptionList options;  // the aspect follows from the source (the row's size)
    int width, height;    // 0: the upright source size
  };
  const Profile profiles[] = {
      {"mp4", {{"vcodec", "mpeg4"}}, 0, 0},  // "Original Video Size"
      {"avi", {{"vcodec", "mpeg4"}, {"s", "320x240"}}, 320, 240},
      {"3gp", {{"vcodec", "h263"}, {"s", "176x144"}}, 176, 144},
      // A device's fixed landscape frame, shown at 3:2.
      {"mp4", {{"vcodec", "mpeg4"}, {"s", "480x320"}}, 480, 320},
      // A disc frame asked to show at 4:3.
      {"mpg", {{"vcodec", "mpeg2video"}, {"s", "720x480"}, {"aspect", "4:3"}}, 720, 480},
      // Deinterlaced and turned by the one filter graph.
      {"avi", {{"vcodec", "mpeg4"}, {"deinterlace", ""}}, 0, 0},
  };
  // The filters neither add nor lose a picture: each output has as many as
  // the same clip without a matrix gives through the same options.
  const auto clip = [](int rotation, bool hflip) {
    TestClipSpec spec;
    spec.formatName = "mov";
    spec.videoCodec = "ffv1";  // lossless: the block keeps its edges
    spec.audioCodec.clear();
    spec.width = 160;
    spec.height = 120;
    spec.seconds = 1.0;
    spec.pattern = TestClipSpec::Pattern::CornerMarker;
    spec.displayRotation = rotation;
    spec.displayHFlip = hflip;
    const std::string name = "marker-turn-" + std::to_string(rotation) + (hflip ? "-mirrored" : "") + ".mov";
    return MadeClip(name, spec);
  };
  std::vector<int> pictures;
  for (const Profile& profile : profiles) {
    const std::string output = OutputPath(std::string("unturned.") + profile.output);
    TTestTask task;
    ASSERT_EQ(RunConversion(task, clip(0, false), output, profile.options), "");
    pictures.push_back(ReadPacketFacts(output).Video.Count);
    EXPECT_GE(pictures.back(), 24);
  }

  for (const Source& source : sources) {
    const std::string input = clip(source.rotation, source.hflip);
    const std::string name = std::filesystem::path(input).filename().string();
    ASSERT_TRUE(ReadGeometry(input).Matrix) << "the clip carries no display matrix";
    const double pictureAspect = source.portrait ? 120.0 / 160.0 : 160.0 / 120.0;

    for (size_t p = 0; p < std::size(profiles); ++p) {
      const Profile& profile = profiles[p];
      SCOPED_TRACE(name + " -> " + profile.options[profile.options.size() > 1 ? 1 : 0].second + "." + profile.output);
      TOptionList options = profile.options;
      if (profile.options.back().first != "aspect") options.emplace_back("aspect", source.portrait ? "0.75" : "1.3333");
      const std::string output = OutputPath(std::string("upright.") + profile.output);
      TTestTask task;
      ASSERT_EQ(RunConversion(task, input, output, options), "");

      const TGeometry g = ReadGeometry(output);
      const int width = profile.width ? profile.width : (source.portrait ? 120 : 160);
      const int height = profile.height ? profile.height : (source.portrait ? 160 : 120);
      EXPECT_EQ(g.Width, width);
      EXPECT_EQ(g.Height, height);
      EXPECT_FALSE(g.Matrix);
      EXPECT_EQ(ReadPacketFacts(output).Video.Count, pictures[p]);

      int w = 0, h = 0;
      const std::vector<uint8_t> luma = DecodeLumaAt(output, 0.5, w, h);
      ASSERT_EQ(luma.size(), static_cast<size_t>(width) * height);
      const TBox box = LightBox(luma, w, h);
      ASSERT_TRUE(box.Found());
      const bool right = box.CentreX() > w / 2.0, bottom = box.CentreY() > h / 2.0;
      EXPECT_EQ(right, source.corner == coTopRight || source.corner == coBottomRight);
      EXPECT_EQ(bottom, source.corner == coBottomLeft || source.corner == coBottomRight);
      EXPECT_NEAR(box.Width() * g.SampleAspect / box.Height(), pictureAspect, pictureAspect * 0.1)
          << box.Width() << "x" << box.Height() << " sar " << g.SampleAspect;
    }
  }
}

// The phone clip of the shared media: stored 640x480 with a quarter turn.
TEST(UprightVideoTest, PhoneClipConvertsToAPortraitPicture) {
  const std::string input = SharedMediaPath("mov-h264-640x480-aac-rotated90.mov");
  if (input.empty()) GTEST_SKIP() << "shared media not present";
  const std::string output = OutputPath("phone.mp4");
  TTestTask task;
  ASSERT_EQ(RunConversion(task, input, output, {{"vcodec", "mpeg4"}, {"acodec", "libfaac"}, {"aspect", "0.75"}}), "");
  const TGeometry g = ReadGeometry(output);
  EXPECT_EQ(g.Width, 480);
  EXPECT_EQ(g.Height, 640);
  EXPECT_DOUBLE_EQ(g.SampleAspect, 1.0);
  EXPECT_FALSE(g.Matrix);
  const TMediaFacts facts = ReadMediaFacts(output);
  EXPECT_NEAR(facts.DurationSeconds, 1.02, 0.1);

  // Copied, the pictures stay as stored and the turn goes with them.
  const std::string copied = OutputPath("phone-copied.mp4");
  TTestTask copy;
  ASSERT_EQ(RunConversion(copy, input, copied, {{"vcodec", "copy"}, {"acodec", "copy"}}), "");
  const TGeometry stored = ReadGeometry(copied);
  EXPECT_EQ(stored.Width, 640);
  EXPECT_EQ(stored.Height, 480);
  EXPECT_TRUE(stored.Matrix);
}
