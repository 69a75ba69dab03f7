// ssim_compare: how close a converted file's pictures stay to its source,
// measured with libavfilter's ssim filter.
//
//   ssim_compare SOURCE OUTPUT
//
// Decodes the first video stream of both files. Each output picture is
// paired with the source picture shown at the same time (times counted from
// each file's first picture, so an output that starts its clock elsewhere
// still pairs), scaled to the source's size when it differs, and both are
// brought to the source's 4:2:0 depth before the filter compares them.
// Prints the mean of the per-picture SSIM values (Y, U, V and All, as the
// filter weighs the planes), the pairs compared, and the output pictures
// left without a source picture within half a picture's time.
//
// A measuring tool run by hand (bench/README.md), not a test.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <utility>

#include "binding/CodecLibraries.h"
#include "binding/FFmpegApi.h"
#include "binding/FFmpegPtr.h"
#include "binding/FormatText.h"

namespace {

struct GraphFree {
  void operator()(AVFilterGraph* graph) const { ff::avfilter_graph_free(&graph); }
};
using FilterGraphPtr = std::unique_ptr<AVFilterGraph, GraphFree>;

// One file's first video stream, decoded picture by picture.
class PictureReader {
 public:
  bool Open(const std::string& path, std::string& error) {
    AVFormatContext* raw = nullptr;
    if (ff::avformat_open_input(&raw, path.c_str(), nullptr, nullptr) != 0) return Fail(error, "cannot open " + path);
    input_.reset(raw);
    if (ff::avformat_find_stream_info(input_.get(), nullptr) < 0) return Fail(error, "no stream info in " + path);
    const AVCodec* codec = nullptr;
    stream_ = ff::av_find_best_stream(input_.get(), AVMEDIA_TYPE_VIDEO, -1, -1, &codec, 0);
    if (stream_ < 0 || !codec) return Fail(error, "no video stream in " + path);
    decoder_.reset(ff::avcodec_alloc_context3(codec));
    if (!decoder_) return Fail(error, "no decoder context");
    ff::avcodec_parameters_to_context(decoder_.get(), input_->streams[stream_]->codecpar);
    decoder_->thread_count = 0;
    if (ff::avcodec_open2(decoder_.get(), codec, nullptr) < 0) return Fail(error, "cannot open the decoder of " + path);
    return true;
  }

  const AVCodecParameters* Parameters() const { return input_->streams[stream_]->codecpar; }
  double FrameSeconds() const {
    const AVRational rate = ff::av_guess_frame_rate(input_.get(), input_->streams[stream_], nullptr);
    return rate.num > 0 ? av_q2d(av_inv_q(rate)) : 0.04;
  }

  // The next picture into `frame` and its time from the first picture; false
  // at the end.
  bool Next(AVFrame* frame, double& seconds) {
    for (;;) {
      const int rc = ff::avcodec_receive_frame(decoder_.get(), frame);
      if (rc == 0) {
        const int64_t pts = frame->best_effort_timestamp;
        const double at =
            pts == AV_NOPTS_VALUE ? count_ * FrameSeconds() : pts * av_q2d(input_->streams[stream_]->time_base);
        if (count_++ == 0) first_ = at;
        seconds = at - first_;
        return true;
      }
      if (rc == AVERROR_EOF) return false;
      if (drained_) return false;
      bool sent = false;
      while (!sent) {
        if (ff::av_read_frame(input_.get(), packet_.get()) < 0) {
          ff::avcodec_send_packet(decoder_.get(), nullptr);
          drained_ = true;
          break;
        }
        if (packet_->stream_index == stream_) {
          ff::avcodec_send_packet(decoder_.get(), packet_.get());
          sent = true;
        }
        ff::av_packet_unref(packet_.get());
      }
    }
  }

 private:
  static bool Fail(std::string& error, const std::string& text) {
    error = text;
    return false;
  }

  vx::InputContextPtr input_;
  vx::AVCodecContextPtr decoder_;
  vx::AVPacketPtr packet_ = vx::MakePacket();
  int stream_ = -1;
  bool drained_ = false;
  long count_ = 0;
  double first_ = 0;
};

// Two buffer sources (the source's picture first, then the output's), the
// output scaled to the source's size, both at the same 4:2:0 depth, into ssim.
struct SsimGraph {
  FilterGraphPtr graph;
  AVFilterContext* source = nullptr;
  AVFilterContext* output = nullptr;
  AVFilterContext* sink = nullptr;

  bool Build(const AVFrame& reference, const AVFrame& distorted, std::string& error) {
    graph.reset(ff::avfilter_graph_alloc());
    const AVPixFmtDescriptor* desc = ff::av_pix_fmt_desc_get(static_cast<AVPixelFormat>(reference.format));
    const char* common = desc && desc->comp[0].depth > 8 ? "yuv420p10le" : "yuv420p";
    const auto bufferArgs = [](const AVFrame& f) {
      return vx::FormatText("video_size=%dx%d:pix_fmt=%d:time_base=1/25:pixel_aspect=1/1", f.width, f.height, f.format);
    };
    if (ff::avfilter_graph_create_filter(&source, ff::avfilter_get_by_name("buffer"), "source",
                                         bufferArgs(reference).c_str(), nullptr, graph.get()) < 0 ||
        ff::avfilter_graph_create_filter(&output, ff::avfilter_get_by_name("buffer"), "output",
                                         bufferArgs(distorted).c_str(), nullptr, graph.get()) < 0 ||
        ff::avfilter_graph_create_filter(&sink, ff::avfilter_get_by_name("buffersink"), "sink", nullptr, nullptr,
                                         graph.get()) < 0) {
      error = "cannot make the buffer filters";
      return false;
    }
    const std::string description =
        vx::FormatText("[s]format=%s[sf];[o]scale=%d:%d:flags=bicubic,format=%s[of];[sf][of]ssim[out]", common,
                       reference.width, reference.height, common);
    AVFilterInOut* outputs = nullptr;
    AVFilterInOut* inputs = nullptr;
    // The graph's open ends: the sources feed its labels [s] and [o], its
    // [out] feeds the sink.
    for (auto [name, filter] : {std::pair{"s", source}, std::pair{"o", output}}) {
      AVFilterInOut* end = ff::avfilter_inout_alloc();
      end->name = ff::av_strdup(name);
      end->filter_ctx = filter;
      end->pad_idx = 0;
      end->next = outputs;
      outputs = end;
    }
    inputs = ff::avfilter_inout_alloc();
    inputs->name = ff::av_strdup("out");
    inputs->filter_ctx = sink;
    inputs->pad_idx = 0;
    inputs->next = nullptr;
    const bool ok = ff::avfilter_graph_parse_ptr(graph.get(), description.c_str(), &inputs, &outputs, nullptr) >= 0 &&
                    ff::avfilter_graph_config(graph.get(), nullptr) >= 0;
    ff::avfilter_inout_free(&inputs);
    ff::avfilter_inout_free(&outputs);
    if (!ok) error = "cannot build the graph " + description;
    return ok;
  }
};

struct Totals {
  double y = 0, u = 0, v = 0, all = 0;
  long pairs = 0;
};

double Metadata(const AVFrame* frame, const char* key) {
  const AVDictionaryEntry* entry = ff::av_dict_get(frame->metadata, key, nullptr, 0);
  return entry ? std::atof(entry->value) : 0;
}

void Drain(AVFilterContext* sink, AVFrame* result, Totals& totals) {
  while (ff::av_buffersink_get_frame(sink, result) >= 0) {
    totals.y += Metadata(result, "lavfi.ssim.Y");
    totals.u += Metadata(result, "lavfi.ssim.U");
    totals.v += Metadata(result, "lavfi.ssim.V");
    totals.all += Metadata(result, "lavfi.ssim.All");
    ++totals.pairs;
    ff::av_frame_unref(result);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: ssim_compare SOURCE OUTPUT\n");
    return 2;
  }
  if (!vx::LoadCodecLibraries("", true)) {
    std::fprintf(stderr, "ssim_compare: %s\n", vx::CodecLibrariesError().c_str());
    return 1;
  }
  ff::av_log_set_level(AV_LOG_ERROR);
  std::string error;
  PictureReader reference, distorted;
  if (!reference.Open(argv[1], error) || !distorted.Open(argv[2], error)) {
    std::fprintf(stderr, "ssim_compare: %s\n", error.c_str());
    return 1;
  }
  const double half = reference.FrameSeconds() / 2;
  vx::AVFramePtr current = vx::MakeFrame(), next = vx::MakeFrame(), picture = vx::MakeFrame();
  vx::AVFramePtr result = vx::MakeFrame();
  double currentAt = 0, nextAt = 0, pictureAt = 0;
  if (!reference.Next(current.get(), currentAt)) {
    std::fprintf(stderr, "ssim_compare: no picture in %s\n", argv[1]);
    return 1;
  }
  bool haveNext = reference.Next(next.get(), nextAt);
  SsimGraph graph;
  Totals totals;
  long unpaired = 0;
  int64_t pts = 0;
  while (distorted.Next(picture.get(), pictureAt)) {
    // The source picture nearest in time; sources run forward only.
    while (haveNext && std::fabs(nextAt - pictureAt) <= std::fabs(currentAt - pictureAt)) {
      std::swap(current, next);
      currentAt = nextAt;
      ff::av_frame_unref(next.get());
      haveNext = reference.Next(next.get(), nextAt);
    }
    if (std::fabs(currentAt - pictureAt) > half) {
      ++unpaired;
      ff::av_frame_unref(picture.get());
      continue;
    }
    if (!graph.graph && !graph.Build(*current, *picture, error)) {
      std::fprintf(stderr, "ssim_compare: %s\n", error.c_str());
      return 1;
    }
    vx::AVFramePtr copy = vx::MakeFrame();
    ff::av_frame_ref(copy.get(), current.get());
    copy->pts = picture->pts = pts++;
    copy->sample_aspect_ratio = picture->sample_aspect_ratio = AVRational{1, 1};
    if (ff::av_buffersrc_add_frame_flags(graph.source, copy.get(), 0) < 0 ||
        ff::av_buffersrc_add_frame_flags(graph.output, picture.get(), 0) < 0) {
      std::fprintf(stderr, "ssim_compare: the filter refused a picture\n");
      return 1;
    }
    Drain(graph.sink, result.get(), totals);
  }
  // The end of both inputs lets the filter give its last pair.
  if (graph.graph && ff::av_buffersrc_add_frame_flags(graph.source, nullptr, 0) >= 0 &&
      ff::av_buffersrc_add_frame_flags(graph.output, nullptr, 0) >= 0)
    Drain(graph.sink, result.get(), totals);
  if (totals.pairs == 0) {
    std::fprintf(stderr, "ssim_compare: no pictures compared\n");
    return 1;
  }
  const double n = static_cast<double>(totals.pairs);
  std::printf("SSIM Y:%.6f U:%.6f V:%.6f All:%.6f pairs:%ld unpaired:%ld\n", totals.y / n, totals.u / n, totals.v / n,
              totals.all / n, totals.pairs, unpaired);
  return 0;
}
