// The filter graph helper: which step refuses a graph and in what words, and
// that each source feeds the chain's open input of its own label.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "TestMedia.h"
#include "binding/FFmpegApi.h"
#include "binding/FilterGraph.h"
#include "binding/FormatText.h"

using namespace vx;

namespace {

// Builds the buffer source's argument text for a 4:2:0 picture at 25 per second with square
// pixels; (32, 16) gives video_size=32x16, and the pixel format goes in as its enum number, not
// its name.
std::string FilterGraphPictureArgs(int width, int height) {
  return FormatText("video_size=%dx%d:pix_fmt=%d:time_base=1/25:pixel_aspect=1/1", width, height, AV_PIX_FMT_YUV420P);
}

// Makes a 4:2:0 picture with every sample set to 128, or returns an empty pointer when the frame
// or its buffers cannot be allocated, so callers must check it before use.
AVFramePtr FilterGraphPicture(int width, int height) {
  AVFramePtr picture = MakeFrame();
  if (!picture) return picture;
  picture->width = width;
  picture->height = height;
  picture->format = AV_PIX_FMT_YUV420P;
  // Alignment 0 lets the library choose the row stride, so linesize may be larger than the width;
  // the fill below indexes rows by linesize for that reason.
  if (ff::av_frame_get_buffer(picture.get(), 0) < 0) return {};
  // Chroma planes are half size in both directions, so a 32x16 picture has 16x8 planes 1 and 2
  // while plane 0 is the full 32x16.
  for (int plane = 0; plane < 3; ++plane)
    for (int y = 0; y < (plane ? height / 2 : height); ++y)
      for (int x = 0; x < (plane ? width / 2 : width); ++x)
        picture->data[plane][y * picture->linesize[plane] + x] = 128;
  picture->pts = 0;
  return picture;
}

class FilterGraphTest : public ::testing::Test {
 protected:
  void SetUp() override { test::LoadLibraries(); }
};

}  // namespace

TEST_F(FilterGraphTest, RefusedGraphsSayWhichStepAndWhyAndLeaveNoGraph) {
  const std::string args = FilterGraphPictureArgs(32, 16);
  // A sink setup that always fails with EINVAL, so the refusal must report the Ends step and carry
  // that exact code.
  const TFilterEnd::TSetup refuseSetup = [](AVFilterContext*) { return AVERROR(EINVAL); };
  struct Case {
    const char* Name;
    std::string Chain;
    std::vector<TFilterEnd> Sources, Sinks;
    TFilterRefusal Refusal;
    int Code = 0;  // 0: any error code
  };
  // Chain cases fail while the text is parsed or linked, and Ends cases fail while a source or
  // sink is created or set up; Code is compared only where the shown step hands back a known
  // library code.
  const std::vector<Case> cases = {
      {"unknown filter in the chain",
       "nosuchfilter",
       {{"buffer", "in", args}},
       {{"buffersink", "out"}},
       TFilterRefusal::Chain},
      {"chain that is not text libavfilter reads",
       "scale=(",
       {{"buffer", "in", args}},
       {{"buffersink", "out"}},
       TFilterRefusal::Chain},
      {"open output no sink takes",
       "[in]split[out][spare]",
       {{"buffer", "in", args}},
       {{"buffersink", "out"}},
       TFilterRefusal::Chain},
      {"unknown source",
       "null",
       {{"nosuchsource", "in", args}},
       {{"buffersink", "out"}},
       TFilterRefusal::Ends,
       AVERROR_FILTER_NOT_FOUND},
      {"source that refuses its arguments",
       "null",
       {{"buffer", "in", "video_size=0x0"}},
       {{"buffersink", "out"}},
       TFilterRefusal::Ends},
      {"sink whose setup fails",
       "null",
       {{"buffer", "in", args}},
       {{"buffersink", "out", {}, refuseSetup}},
       TFilterRefusal::Ends,
       AVERROR(EINVAL)},
  };
  TFilterGraph graph;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    // A graph built before is gone after a refused build.
    ASSERT_TRUE(graph.Build("null", {{"buffer", "in", args}}, {{"buffersink", "out"}}));
    const TFilterBuildResult built = graph.Build(c.Chain, c.Sources, c.Sinks);
    EXPECT_FALSE(built);
    EXPECT_EQ(built.Refusal, c.Refusal);
    EXPECT_LT(built.Code, 0);
    if (c.Code) {
      EXPECT_EQ(built.Code, c.Code);
    }
    EXPECT_FALSE(built.Text().empty());
    // rfind("error ", 0) returns 0 only when the text starts with those words, so the text must
    // not begin with them.
    EXPECT_NE(built.Text().rfind("error ", 0), 0u) << built.Text();  // the library's words, not a bare number
    EXPECT_FALSE(graph.Built());
    // Once a build is refused, no label resolves to a filter context, not even the labels of the
    // graph that was built before.
    EXPECT_EQ(graph.End("in"), nullptr);
    EXPECT_EQ(graph.End("out"), nullptr);
  }
}

TEST_F(FilterGraphTest, EachSourceFeedsTheInputOfItsLabel) {
  // The overlay's output has the size of its first input: the big picture's
  // only when the sources reached the inputs their labels name.
  TFilterGraph graph;
  // The sources are listed small first, which is the reverse of the chain's input order, so
  // feeding inputs by position would put the small picture on the overlay's first input.
  const TFilterBuildResult built = graph.Build(
      "[big][small]overlay=x=4:y=4[out]",
      {{"buffer", "small", FilterGraphPictureArgs(8, 8)}, {"buffer", "big", FilterGraphPictureArgs(32, 16)}},
      {{"buffersink", "out"}}, 1);
  ASSERT_TRUE(built) << built.Text();
  AVFilterContext* big = graph.End("big");
  AVFilterContext* small = graph.End("small");
  AVFilterContext* sink = graph.End("out");
  ASSERT_TRUE(big && small && sink);
  EXPECT_EQ(graph.End("nosuchlabel"), nullptr);

  AVFramePtr bigPicture = FilterGraphPicture(32, 16), smallPicture = FilterGraphPicture(8, 8), out = MakeFrame();
  ASSERT_TRUE(bigPicture && smallPicture && out);
  // KEEP_REF makes the source take its own reference, so the test's frame stays valid and owned by
  // the test.
  ASSERT_GE(ff::av_buffersrc_add_frame_flags(big, bigPicture.get(), AV_BUFFERSRC_FLAG_KEEP_REF), 0);
  ASSERT_GE(ff::av_buffersrc_add_frame_flags(small, smallPicture.get(), AV_BUFFERSRC_FLAG_KEEP_REF), 0);
  // A null frame ends each source's stream, so the overlay can emit its picture without waiting
  // for more input.
  ASSERT_GE(ff::av_buffersrc_add_frame_flags(big, nullptr, 0), 0);
  ASSERT_GE(ff::av_buffersrc_add_frame_flags(small, nullptr, 0), 0);
  ASSERT_GE(ff::av_buffersink_get_frame(sink, out.get()), 0);
  // 32x16 can only come from the big picture having reached the [big] input; swapped inputs would
  // give 8x8.
  EXPECT_EQ(out->width, 32);
  EXPECT_EQ(out->height, 16);
}
