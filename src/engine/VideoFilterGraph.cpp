#include "engine/VideoFilterGraph.h"

#include "binding/FormatText.h"

namespace vx {

bool TVideoFilterGraph::Build(const AVFrame* picture, AVRational timeBase, const std::string& chain) {
  Reset();
  const AVRational sar = picture->sample_aspect_ratio.num > 0 ? picture->sample_aspect_ratio : AVRational{1, 1};
  const std::string args = FormatText("video_size=%dx%d:pix_fmt=%d:time_base=%d/%d:pixel_aspect=%d/%d", picture->width,
                                      picture->height, picture->format, timeBase.num, timeBase.den, sar.num, sar.den);
  // Pictures come out in the format they went in (the graph converts for
  // filters that need another), so what follows sees the decoder's format.
  const auto keepFormat = [format = static_cast<AVPixelFormat>(picture->format)](AVFilterContext* sink) {
    const enum AVPixelFormat formats[] = {format};
    return ff::av_opt_set_bin(sink, "pix_fmts", reinterpret_cast<const uint8_t*>(formats), sizeof formats,
                              AV_OPT_SEARCH_CHILDREN);
  };
  // The chain's open input is fed by the source, its open output feeds the sink.
  if (!graph_.Build(chain, {TFilterEnd("buffer", "in", args)}, {TFilterEnd("buffersink", "out", {}, keepFormat)})) {
    Reset();
    return false;
  }
  source_ = graph_.End("in");
  sink_ = graph_.End("out");
  timeBase_ = timeBase;
  width_ = picture->width;
  height_ = picture->height;
  format_ = picture->format;
  return true;
}

bool TVideoFilterGraph::Takes(const AVFrame* picture) const {
  return graph_.Built() && picture->width == width_ && picture->height == height_ && picture->format == format_;
}

bool TVideoFilterGraph::Send(AVFrame* picture) {
  return graph_.Built() &&
         ff::av_buffersrc_add_frame_flags(source_, picture, picture ? AV_BUFFERSRC_FLAG_KEEP_REF : 0) >= 0;
}

bool TVideoFilterGraph::Receive(AVFrame* out) {
  if (!graph_.Built() || ff::av_buffersink_get_frame(sink_, out) < 0) return false;
  if (out->pts != AV_NOPTS_VALUE)
    out->pts = ff::av_rescale_q(out->pts, ff::av_buffersink_get_time_base(sink_), timeBase_);
  return true;
}

void TVideoFilterGraph::Reset() {
  graph_.Reset();
  source_ = sink_ = nullptr;
  width_ = height_ = 0;
  format_ = -1;
}

}  // namespace vx
