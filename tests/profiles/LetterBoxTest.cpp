#include "profiles/LetterBox.h"

#include <gtest/gtest.h>

#include <cmath>

#include "profiles/FrameGeometry.h"
#include "profiles/OutputOptionsBuilder.h"
#include "profiles/SettingItems.h"

namespace vx {
namespace {

struct FitCase {
  int frameWidth, frameHeight;
  double source, frame;
  TLetterBox want;
};

TEST(LetterBox, FitsAndCentresThePicture) {
  const FitCase cases[] = {
      // Wide source in a 4:3 frame: bars top and bottom.
      {320, 240, 16.0 / 9.0, 0.0, {320, 180, 30, 30, 0, 0}},
      // Same shape: no bars.
      {320, 240, 4.0 / 3.0, 0.0, {320, 240, 0, 0, 0, 0}},
      // 4:3 source in a 3:2 frame: bars left and right.
      {720, 480, 4.0 / 3.0, 0.0, {640, 480, 0, 0, 40, 40}},
      // An anamorphic 16:9 frame holds a 16:9 source whole...
      {720, 480, 16.0 / 9.0, 16.0 / 9.0, {720, 480, 0, 0, 0, 0}},
      // ...and pillarboxes a 4:3 one.
      {720, 480, 4.0 / 3.0, 16.0 / 9.0, {540, 480, 0, 0, 90, 90}},
      // 480 x 320 at 3:2 holding 4:3: 54 pixels of bars, whose halves (27)
      // would be odd, so they split into even parts.
      {480, 320, 4.0 / 3.0, 0.0, {426, 320, 0, 0, 26, 28}},
      // 176 / (16/9) = 99 rounds to the even 100.
      {176, 144, 16.0 / 9.0, 0.0, {176, 100, 22, 22, 0, 0}},
  };
  for (const FitCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.frameWidth) + "x" + std::to_string(c.frameHeight) + " source " +
                 std::to_string(c.source));
    const auto box = FitLetterBox(c.frameWidth, c.frameHeight, c.source, c.frame);
    ASSERT_TRUE(box);
    EXPECT_EQ(box->Width, c.want.Width);
    EXPECT_EQ(box->Height, c.want.Height);
    EXPECT_EQ(box->PadTop, c.want.PadTop);
    EXPECT_EQ(box->PadBottom, c.want.PadBottom);
    EXPECT_EQ(box->PadLeft, c.want.PadLeft);
    EXPECT_EQ(box->PadRight, c.want.PadRight);
  }
  EXPECT_FALSE(FitLetterBox(321, 240, 4.0 / 3.0));
  EXPECT_FALSE(FitLetterBox(0, 240, 4.0 / 3.0));
  EXPECT_FALSE(FitLetterBox(320, 240, 0.0));
  EXPECT_FALSE(FitLetterBox(320, 240, NAN));
}

// Every fixed size a profile offers, with sources from portrait to very
// wide: the engine needs even sizes and pads that add up to the frame, and
// the picture must keep the source's shape within rounding.
TEST(LetterBox, EveryProfileSizeGivesAnEngineValidBox) {
  std::vector<std::string_view> sizes(VideoSizeStandard.begin() + 1, VideoSizeStandard.end());
  sizes.insert(sizes.end(), VideoSizeMobile.begin(), VideoSizeMobile.end());
  sizes.insert(sizes.end(), {"480 x 320", "160 x 112", "368 x 208"});
  for (const std::string_view sizeText : sizes) {
    const auto frame = ParseFrameSize(SizeToEngine(sizeText));
    ASSERT_TRUE(frame) << sizeText;
    for (const double source : {9.0 / 16.0, 1.0, 4.0 / 3.0, 1.5, 16.0 / 9.0, 2.35, 4.0}) {
      for (const double shown : {0.0, 4.0 / 3.0, 16.0 / 9.0}) {
        SCOPED_TRACE(std::string(sizeText) + " source " + std::to_string(source) + " shown " + std::to_string(shown));
        const auto box = FitLetterBox(frame->Width, frame->Height, source, shown);
        ASSERT_TRUE(box);
        EXPECT_EQ(box->Width + box->PadLeft + box->PadRight, frame->Width);
        EXPECT_EQ(box->Height + box->PadTop + box->PadBottom, frame->Height);
        for (const int n : {box->Width, box->Height, box->PadTop, box->PadBottom, box->PadLeft, box->PadRight}) {
          EXPECT_EQ(n % 2, 0);
          EXPECT_GE(n, 0);
        }
        EXPECT_GE(box->Width, 2);
        EXPECT_GE(box->Height, 2);
        EXPECT_LE(std::abs(box->PadTop - box->PadBottom), 2);
        EXPECT_LE(std::abs(box->PadLeft - box->PadRight), 2);
        // Shown shape of the picture against the source's, allowing one
        // rounding step of two pixels on the shorter side.
        const double frameShown = shown > 0 ? shown : double(frame->Width) / frame->Height;
        const double pixel = frameShown / (double(frame->Width) / frame->Height);
        const double pictureShown = box->Width * pixel / box->Height;
        const double tolerance = 2.0 / std::min(box->Width, box->Height) + 1e-9;
        if (box->Width > 2 && box->Height > 2) {
          EXPECT_NEAR(pictureShown / source, 1.0, tolerance);
        }
      }
    }
  }
}

TEST(LetterBox, RewritesSizeAndPadsOfTheOptions) {
  TOutputOptions options;
  options.FrameSize = "320x240";
  options.AspectRatio = "1.7778";  // the source's shape, as the "Original" choice gives it
  ASSERT_TRUE(ApplyLetterBox(options, 16.0 / 9.0));
  EXPECT_EQ(options.FrameSize, "320x180");
  EXPECT_EQ(options.PadTop, 30);
  EXPECT_EQ(options.PadBottom, 30);
  EXPECT_EQ(options.PadLeft, 0);
  EXPECT_EQ(options.PadRight, 0);
  EXPECT_EQ(options.AspectRatio, "1.3333") << "the padded frame is shown as its own shape";

  TOutputOptions chosen;
  chosen.FrameSize = "720x480";
  chosen.AspectRatio = "16:9";
  ASSERT_TRUE(ApplyLetterBox(chosen, 4.0 / 3.0, 16.0 / 9.0));
  EXPECT_EQ(chosen.FrameSize, "540x480");
  EXPECT_EQ(chosen.AspectRatio, "16:9");

  // The source size is kept: nothing to fit into.
  TOutputOptions original;
  EXPECT_FALSE(ApplyLetterBox(original, 16.0 / 9.0));
  EXPECT_EQ(original.FrameSize, "");
  EXPECT_EQ(original.PadTop, -1);
  EXPECT_EQ(original.AspectRatio, "");
}

TEST(FrameGeometry, ReadsSizesAndFormatsAspects) {
  ASSERT_TRUE(ParseFrameSize(" 640x480 "));
  EXPECT_EQ(ParseFrameSize("640x480")->Width, 640);
  EXPECT_EQ(ParseFrameSize("640x480")->Height, 480);
  for (const std::string_view bad :
       {"", " ", "640", "x480", "640x", "640x0", "-640x480", "640 x 480", "Error", "640x480x2"}) {
    EXPECT_FALSE(ParseFrameSize(bad)) << bad;
  }
  EXPECT_EQ(FormatAspectRatio(640.0 / 480), "1.3333");
  EXPECT_EQ(FormatAspectRatio(720.0 / 576), "1.25");
  EXPECT_EQ(FormatAspectRatio(1920.0 / 1080), "1.7778");
  EXPECT_EQ(FormatAspectRatio(2.0), "2");
  EXPECT_EQ(FormatAspectRatio(1.0 / 3), "0.3333");
  // Exact halves of the last digit round to even.
  EXPECT_EQ(FormatAspectRatio(1.0 / 32), "0.0312");
  EXPECT_EQ(FormatAspectRatio(3.0 / 32), "0.0938");
}

}  // namespace
}  // namespace vx
