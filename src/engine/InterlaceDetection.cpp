#include "engine/InterlaceDetection.h"

#include <algorithm>
#include <cstdlib>
#include <string>

#include "binding/FFmpegApi.h"
#include "binding/FormatText.h"

namespace vx {
namespace {

// The largest picture of an interlaced format (1920 x 1080, coded as 1088
// lines), with room for the odd larger capture.
constexpr int kLargestWidth = 2048;
constexpr int kLargestHeight = 1152;

// idet compares the lines around each one.
constexpr int kSmallestSide = 3;

struct InOutFree {
  void operator()(AVFilterInOut* p) const { ff::avfilter_inout_free(&p); }
};

int MetadataCount(const AVFrame* frame, const char* key) {
  const AVDictionaryEntry* entry = ff::av_dict_get(frame->metadata, key, nullptr, 0);
  return entry ? std::atoi(entry->value) : 0;
}

}  // namespace

bool TInterlaceDetection::Start(const AVFrame* picture) {
  graph_.reset();
  held_.clear();
  interlaced_ = progressive_ = 0;
  if (picture->width > kLargestWidth || picture->height > kLargestHeight || picture->width < kSmallestSide ||
      picture->height < kSmallestSide || !ff::avfilter_get_by_name("idet"))
    return false;
  graph_.reset(ff::avfilter_graph_alloc());
  if (!graph_) return false;
  // The "multiple" counts that idet writes into each picture's metadata
  // weigh each picture against its neighbours: steadier than its verdicts
  // on single pictures.
  const std::string chain =
      FormatText("buffer=video_size=%dx%d:pix_fmt=%d:time_base=1/%d:pixel_aspect=1/1,idet,buffersink", picture->width,
                 picture->height, picture->format, AV_TIME_BASE);
  AVFilterInOut *inputs = nullptr, *outputs = nullptr;
  const int parsed = ff::avfilter_graph_parse_ptr(graph_.get(), chain.c_str(), &inputs, &outputs, nullptr);
  const std::unique_ptr<AVFilterInOut, InOutFree> inputsOwner(inputs), outputsOwner(outputs);
  if (parsed < 0 || ff::avfilter_graph_config(graph_.get(), nullptr) < 0) {
    graph_.reset();
    return false;
  }
  source_ = sink_ = nullptr;
  for (unsigned i = 0; i < graph_->nb_filters; ++i) {
    const std::string name = graph_->filters[i]->filter->name;
    if (name == "buffer") source_ = graph_->filters[i];
    if (name == "buffersink") sink_ = graph_->filters[i];
  }
  if (!source_ || !sink_) {
    graph_.reset();
    return false;
  }
  width_ = picture->width;
  height_ = picture->height;
  format_ = picture->format;
  return true;
}

bool TInterlaceDetection::Add(const AVFrame* picture) {
  if (!graph_ || picture->width != width_ || picture->height != height_ || picture->format != format_) return false;
  AVFramePtr copy = MakeFrame();
  if (!copy || ff::av_frame_ref(copy.get(), picture) < 0) return false;
  if (ff::av_buffersrc_add_frame_flags(source_, copy.get(), AV_BUFFERSRC_FLAG_KEEP_REF) < 0) return false;
  held_.push_back(std::move(copy));
  Count();
  return true;
}

void TInterlaceDetection::Count() {
  while (ff::av_buffersink_get_frame(sink_, out_.get()) >= 0) {
    interlaced_ =
        MetadataCount(out_.get(), "lavfi.idet.multiple.tff") + MetadataCount(out_.get(), "lavfi.idet.multiple.bff");
    progressive_ = MetadataCount(out_.get(), "lavfi.idet.multiple.progressive");
    ff::av_frame_unref(out_.get());
  }
}

bool TInterlaceDetection::Finish(std::vector<AVFramePtr>& pictures) {
  // The end of the input makes idet give out the picture it holds.
  if (graph_ && ff::av_buffersrc_add_frame_flags(source_, nullptr, 0) >= 0) Count();
  const int examined = static_cast<int>(held_.size());
  const bool interlaced = graph_ && interlaced_ >= std::max(2, examined / 4) && interlaced_ > 2 * progressive_;
  pictures = std::move(held_);
  held_.clear();
  graph_.reset();
  source_ = sink_ = nullptr;
  interlaced_ = progressive_ = 0;
  return interlaced;
}

}  // namespace vx
