#include "component/QualityMeasure.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <utility>

#include "binding/CodecLibraries.h"
#include "binding/DisplayTurn.h"
#include "binding/FFmpegApi.h"
#include "binding/FFmpegPtr.h"
#include "binding/FilterGraph.h"
#include "binding/FormatText.h"

namespace vx {
namespace {

// A sample further ahead than this from the reader's position is reached by
// a seek when the file has no index to tell where its key pictures are.
constexpr double kQualityForwardWithoutIndex_s = 10.0;

// A decoder closed under the codec lock, as every codec close of the process.
struct QualityDecoderFree {
  void operator()(AVCodecContext* decoder) const {
    std::lock_guard<std::mutex> lock(CodecLock());
    ff::avcodec_free_context(&decoder);
  }
};
using QualityDecoderPtr = std::unique_ptr<AVCodecContext, QualityDecoderFree>;

// One file's first video stream, read picture by picture in time order, with
// seeks for samples that lie far ahead or behind. Keeps the last two
// pictures decoded, so that the one nearest to a time can be chosen.
class TQualityReader {
 public:
  // False with the reason in error; noVideo tells a file without video.
  bool Open(const std::string& path, const std::function<bool()>& cancelled, std::string& error, bool& noVideo) {
    cancelled_ = &cancelled;
    AVFormatContext* raw = nullptr;
    if (const int rc = ff::avformat_open_input(&raw, path.c_str(), nullptr, nullptr); rc < 0)
      return Fail(error, "cannot open " + path + ": " + AvErrorText(rc));
    input_.reset(raw);
    {
      std::lock_guard<std::mutex> lock(CodecLock());
      if (ff::avformat_find_stream_info(input_.get(), nullptr) < 0)
        return Fail(error, "cannot read the streams of " + path);
    }
    const AVCodec* codec = nullptr;
    stream_ = ff::av_find_best_stream(input_.get(), AVMEDIA_TYPE_VIDEO, -1, -1, &codec, 0);
    if (stream_ < 0 || input_->streams[stream_]->disposition & AV_DISPOSITION_ATTACHED_PIC) {
      noVideo = true;
      return Fail(error, "no video stream in " + path);
    }
    if (!codec) return Fail(error, "no decoder for the video of " + path);
    decoder_.reset(ff::avcodec_alloc_context3(codec));
    if (!decoder_) return Fail(error, "out of memory");
    ff::avcodec_parameters_to_context(decoder_.get(), Stream()->codecpar);
    // One thread: the cost is counted in processor time beside a conversion.
    decoder_->thread_count = 1;
    decoder_->pkt_timebase = Stream()->time_base;
    {
      std::lock_guard<std::mutex> lock(CodecLock());
      if (ff::avcodec_open2(decoder_.get(), codec, nullptr) < 0)
        return Fail(error, "cannot open the video decoder of " + path);
    }
    if (!packet_ || !older_ || !newer_ || !fresh_) return Fail(error, "out of memory");
    turn_ = StreamDisplayTurn(Stream());
    return true;
  }

  AVStream* Stream() const { return input_->streams[stream_]; }
  const TDisplayTurn& Turn() const { return turn_; }

  double FrameSeconds() const {
    const AVRational rate = ff::av_guess_frame_rate(input_.get(), Stream(), nullptr);
    return rate.num > 0 && rate.den > 0 ? av_q2d(av_inv_q(rate)) : 0.04;
  }
  // The start of the file, where the engine's start time counts from.
  double FileStartSeconds() const {
    return input_->start_time == AV_NOPTS_VALUE ? 0.0 : static_cast<double>(input_->start_time) / AV_TIME_BASE;
  }
  // The video's length; 0 when neither the stream nor the file tells it.
  double DurationSeconds() const {
    if (Stream()->duration > 0) return static_cast<double>(Stream()->duration) * av_q2d(Stream()->time_base);
    if (input_->duration > 0) return static_cast<double>(input_->duration) / AV_TIME_BASE;
    return 0.0;
  }

  // The first picture's time; false when the file has none.
  bool FirstPicture(double& seconds) {
    if (!haveNewer_ && !haveOlder_ && !Decode()) return false;
    seconds = haveOlder_ ? olderAt_ : newerAt_;
    return true;
  }

  // The next picture in time order after the last one handed out, and its
  // time; null at the end.
  const AVFrame* Next(double& seconds) {
    wanted_ = -1e300;
    if (handedNewer_ || !haveNewer_) {
      if (!Decode()) return nullptr;
    }
    handedNewer_ = true;
    seconds = newerAt_;
    return newer_.get();
  }

  // The picture shown nearest to `seconds` (the file's own clock), and its
  // time; null when the file gives none.
  const AVFrame* Near(double seconds, double& at) {
    wanted_ = seconds;
    if (int64_t to = 0; SeekWanted(seconds, to)) Seek(to);
    if (!haveNewer_ && !Decode()) {
      if (!haveOlder_) return nullptr;
    }
    while (haveNewer_ && newerAt_ < seconds)
      if (!Decode()) break;
    const bool olderNearer =
        haveOlder_ && (!haveNewer_ || std::fabs(olderAt_ - seconds) <= std::fabs(newerAt_ - seconds));
    if (olderNearer) {
      at = olderAt_;
      return older_.get();
    }
    if (!haveNewer_) return nullptr;
    at = newerAt_;
    return newer_.get();
  }

 private:
  static bool Fail(std::string& error, const std::string& text) {
    error = text;
    return false;
  }

  double Seconds(int64_t ts) const { return static_cast<double>(ts) * av_q2d(Stream()->time_base); }

  // The position the decoder has reached: the time of the newest picture.
  bool Position(double& seconds) const {
    if (haveNewer_)
      seconds = newerAt_;
    else if (haveOlder_)
      seconds = olderAt_;
    else
      return false;
    return true;
  }

  // Behind the pictures held, or ahead past a key picture that the decoder
  // has not reached: a seek gets there sooner than decoding on. True with
  // the time to seek to (stream time base, the key picture at or before it
  // is where the decoder starts).
  bool SeekWanted(double seconds, int64_t& to) {
    const double frame = FrameSeconds();
    double position = 0;
    const bool started = Position(position);
    const double lowest = haveOlder_ ? olderAt_ : position;
    if (started && seconds < lowest - frame / 2) {
      to = Timestamp(seconds - frame);
      return !seekFailed_;
    }
    if (seekFailed_ || ended_) return false;
    const double from = started ? position : FileStartSeconds();
    if (ff::avformat_index_get_entries_count(Stream()) > 0) {
      const AVIndexEntry* key =
          ff::avformat_index_get_entry_from_timestamp(Stream(), Timestamp(seconds), AVSEEK_FLAG_BACKWARD);
      // A key picture a few pictures ahead is reached as soon by decoding.
      if (!key || key->timestamp == AV_NOPTS_VALUE || Seconds(key->timestamp) <= from + 2 * frame) return false;
      // The demuxer finds the key picture itself: index times may count
      // decoding order, where a key picture comes before its time.
      to = Timestamp(seconds - frame);
      return true;
    }
    if (seconds - from <= kQualityForwardWithoutIndex_s) return false;
    to = Timestamp(seconds - frame);
    return true;
  }

  int64_t Timestamp(double seconds) const {
    return static_cast<int64_t>(std::floor(seconds / av_q2d(Stream()->time_base)));
  }

  void Seek(int64_t to) {
    if (ff::av_seek_frame(input_.get(), stream_, to, AVSEEK_FLAG_BACKWARD) < 0) {
      // The file reads on from where it is; samples behind take the
      // nearest picture held.
      seekFailed_ = true;
      return;
    }
    ff::avcodec_flush_buffers(decoder_.get());
    haveOlder_ = haveNewer_ = handedNewer_ = false;
    ended_ = drained_ = false;
    count_ = 0;
  }

  // Decodes one more picture: the newest becomes the older one. False at
  // the end (the pictures held stay).
  bool Decode() {
    if (ended_) return false;
    // A long stretch between key pictures is decoded picture by picture:
    // a cancelled measurement ends within a few of them.
    if (cancelled_ && *cancelled_ && (count_ & 15) == 15 && (*cancelled_)()) {
      ended_ = true;
      return false;
    }
    for (;;) {
      const int rc = ff::avcodec_receive_frame(decoder_.get(), fresh_.get());
      if (rc == 0) {
        const int64_t pts = fresh_->best_effort_timestamp;
        const double at =
            pts == AV_NOPTS_VALUE ? (haveNewer_ ? newerAt_ + FrameSeconds() : count_ * FrameSeconds()) : Seconds(pts);
        ++count_;
        // older <- newer <- fresh; the oldest picture is let go.
        std::swap(older_, newer_);
        std::swap(newer_, fresh_);
        ff::av_frame_unref(fresh_.get());
        olderAt_ = newerAt_;
        haveOlder_ = haveNewer_;
        newerAt_ = at;
        haveNewer_ = true;
        handedNewer_ = false;
        return true;
      }
      if (rc == AVERROR_EOF || drained_) {
        ended_ = true;
        return false;
      }
      bool sent = false;
      while (!sent) {
        if (ff::av_read_frame(input_.get(), packet_.get()) < 0) {
          ff::avcodec_send_packet(decoder_.get(), nullptr);
          drained_ = true;
          break;
        }
        if (packet_->stream_index == stream_) {
          // Pictures well before the one looked for are decoded only when
          // later ones refer to them.
          const bool early = packet_->pts != AV_NOPTS_VALUE && Seconds(packet_->pts) < wanted_ - 2 * FrameSeconds();
          decoder_->skip_frame = early ? AVDISCARD_NONREF : AVDISCARD_DEFAULT;
          // A damaged packet is skipped; the decoder goes on with the next.
          ff::avcodec_send_packet(decoder_.get(), packet_.get());
          sent = true;
        }
        ff::av_packet_unref(packet_.get());
      }
    }
  }

  InputContextPtr input_;
  QualityDecoderPtr decoder_;
  AVPacketPtr packet_ = MakePacket();
  AVFramePtr older_ = MakeFrame(), newer_ = MakeFrame(), fresh_ = MakeFrame();
  double olderAt_ = 0, newerAt_ = 0;
  bool haveOlder_ = false, haveNewer_ = false;
  bool handedNewer_ = false;  // Next has handed out the newest picture
  bool drained_ = false;      // the decoder was sent the end of the stream
  bool ended_ = false;        // and has given its last picture
  bool seekFailed_ = false;
  const std::function<bool()>* cancelled_ = nullptr;  // the caller's, polled while decoding
  // The time Near looks for; none for Next, which hands out every picture.
  double wanted_ = -1e300;
  long count_ = 0;
  int stream_ = -1;
  TDisplayTurn turn_;
};

// The comparison graph: the source picture turned upright, cropped, scaled
// to the output's picture; the output picture turned (a stream copy keeps
// its matrix) and cut to the picture inside its bars; both at one 4:2:0
// depth; ssim, then psnr on the same pair. One sink: the output picture
// with both filters' figures as metadata.
class TQualityGraph {
 public:
  struct TSums {
    double Y = 0, U = 0, V = 0, All = 0;
    double SquaredError = 0;
    long Pairs = 0;
  };

  bool Built() const { return graph_.Built(); }
  bool Takes(const AVFrame& source, const AVFrame& output) const {
    return source.width == sourceWidth_ && source.height == sourceHeight_ && source.format == sourceFormat_ &&
           output.width == outputWidth_ && output.height == outputHeight_ && output.format == outputFormat_;
  }
  // The largest picture value of the compared format, for the PSNR.
  double Peak() const { return peak_; }

  bool Build(const AVFrame& source, const TDisplayTurn& sourceTurn, const AVFrame& output,
             const TDisplayTurn& outputTurn, const TQualityOptions& options, std::string& error) {
    sourceWidth_ = source.width, sourceHeight_ = source.height, sourceFormat_ = source.format;
    outputWidth_ = output.width, outputHeight_ = output.height, outputFormat_ = output.format;

    const bool deep = Depth(source.format) > 8 || Depth(output.format) > 8;
    const char* common = deep ? "yuv420p10le" : "yuv420p";
    peak_ = deep ? 1023.0 : 255.0;

    // Upright sizes, then what the crop and the bars leave.
    int sourceW = source.width, sourceH = source.height;
    if (sourceTurn.SwapsAxes()) std::swap(sourceW, sourceH);
    int outputW = output.width, outputH = output.height;
    if (outputTurn.SwapsAxes()) std::swap(outputW, outputH);
    const std::string sourceCut = Cut(options.SourceCrop, sourceW, sourceH);
    TQualityBorders pad = options.OutputPad;
    if (sourceTurn.SwapsAxes()) {
      // A picture turned upright meets a frame of the other orientation:
      // the conversion fitted it inside with bars.
      int pictureW = sourceW, pictureH = sourceH;
      if (!sourceCut.empty()) {
        pictureW -= std::max(0, options.SourceCrop.Left) + std::max(0, options.SourceCrop.Right);
        pictureH -= std::max(0, options.SourceCrop.Top) + std::max(0, options.SourceCrop.Bottom);
      }
      const AVRational sar = source.sample_aspect_ratio;
      const TQualityBorders bars = TurnedPictureBars(
          pictureW, pictureH, sar.num > 0 && sar.den > 0 ? AVRational{sar.den, sar.num} : AVRational{0, 1},
          outputW - std::max(0, pad.Left) - std::max(0, pad.Right),
          outputH - std::max(0, pad.Top) - std::max(0, pad.Bottom), output.sample_aspect_ratio);
      pad.Top += bars.Top, pad.Bottom += bars.Bottom, pad.Left += bars.Left, pad.Right += bars.Right;
    }
    const std::string outputCut = Cut(pad, outputW, outputH);
    if (!outputCut.empty()) {
      outputW -= std::max(0, pad.Left) + std::max(0, pad.Right);
      outputH -= std::max(0, pad.Top) + std::max(0, pad.Bottom);
    }
    const std::string sourceChain =
        Join({DisplayTurnFilters(sourceTurn), sourceCut, FormatText("scale=%d:%d:flags=bicubic", outputW, outputH),
              FormatText("format=%s", common)});
    const std::string outputChain = Join({DisplayTurnFilters(outputTurn), outputCut, FormatText("format=%s", common)});
    const std::string description =
        "[s]" + sourceChain + ",split[s1][s2];[o]" + outputChain + "[of];[of][s1]ssim[m];[m][s2]psnr[out]";

    const auto bufferArgs = [](const AVFrame& f) {
      return FormatText("video_size=%dx%d:pix_fmt=%d:time_base=1/25:pixel_aspect=1/1", f.width, f.height, f.format);
    };
    // The graph's open ends: the sources feed its labels [s] and [o], its
    // [out] feeds the sink. One thread: the cost is counted in processor
    // time beside a conversion.
    const TFilterBuildResult built = graph_.Build(
        description, {TFilterEnd("buffer", "s", bufferArgs(source)), TFilterEnd("buffer", "o", bufferArgs(output))},
        {TFilterEnd("buffersink", "out")}, 1);
    switch (built.Refusal) {
      case TFilterRefusal::None:
        break;
      case TFilterRefusal::Memory:
        return Fail(error, "out of memory");
      case TFilterRefusal::Ends:
        return Fail(error, "the libraries have no ssim, psnr or buffer filter");
      case TFilterRefusal::Chain:
        return Fail(error, "cannot compare the pictures with " + description);
    }
    source_ = graph_.End("s");
    output_ = graph_.End("o");
    sink_ = graph_.End("out");
    return true;
  }

  // One pair in; its figures (and any the filters held back) into sums.
  bool Compare(const AVFrame& source, const AVFrame& output, TSums& sums) {
    AVFramePtr sourceCopy = MakeFrame(), outputCopy = MakeFrame();
    if (!sourceCopy || !outputCopy || ff::av_frame_ref(sourceCopy.get(), &source) < 0 ||
        ff::av_frame_ref(outputCopy.get(), &output) < 0)
      return false;
    sourceCopy->pts = outputCopy->pts = pts_++;
    sourceCopy->sample_aspect_ratio = outputCopy->sample_aspect_ratio = AVRational{1, 1};
    if (ff::av_buffersrc_add_frame_flags(source_, sourceCopy.get(), 0) < 0 ||
        ff::av_buffersrc_add_frame_flags(output_, outputCopy.get(), 0) < 0)
      return false;
    Drain(sums);
    return true;
  }

  // The end of both inputs lets the filters give their last pair.
  void Finish(TSums& sums) {
    if (!graph_.Built()) return;
    if (ff::av_buffersrc_add_frame_flags(source_, nullptr, 0) >= 0 &&
        ff::av_buffersrc_add_frame_flags(output_, nullptr, 0) >= 0)
      Drain(sums);
    graph_.Reset();
  }

 private:
  static bool Fail(std::string& error, const std::string& text) {
    error = text;
    return false;
  }
  static int Depth(int format) {
    const AVPixFmtDescriptor* desc = ff::av_pix_fmt_desc_get(static_cast<AVPixelFormat>(format));
    return desc ? desc->comp[0].depth : 8;
  }
  // The bars the engine adds when it fits a picture turned upright
  // (pictureW x pictureH, sample aspect pictureSar, 0/1 square) into a
  // frame of the other orientation (frameW x frameH shown with frameSar):
  // the picture centred, its shape kept, even sizes.
  static TQualityBorders TurnedPictureBars(int pictureW, int pictureH, AVRational pictureSar, int frameW, int frameH,
                                           AVRational frameSar) {
    TQualityBorders bars;
    if (frameW < 2 || frameH < 2 || pictureW <= 0 || pictureH <= 0) return bars;
    const double pictureAspect = pictureW * (pictureSar.num > 0 ? av_q2d(pictureSar) : 1.0) / pictureH;
    const double frameShape = static_cast<double>(frameW) / frameH;
    const auto portrait = [](double aspect) { return aspect < 1.0; };
    if (pictureAspect == 1.0 || frameShape == 1.0 || portrait(pictureAspect) == portrait(frameShape)) return bars;
    double frameAspect = frameSar.num > 0 && frameSar.den > 0 ? frameShape * av_q2d(frameSar) : frameShape;
    if (portrait(frameAspect) != portrait(frameShape)) frameAspect = frameShape;
    const double sampleAspect = frameAspect / frameShape;
    const auto evenDown = [](double value) { return std::max(2, static_cast<int>(std::floor(value / 2.0)) * 2); };
    int width = frameW, height = frameH;
    if (pictureAspect > frameAspect)
      height = std::min(frameH, evenDown(frameW * sampleAspect / pictureAspect));
    else
      width = std::min(frameW, evenDown(frameH * pictureAspect / sampleAspect));
    bars.Left = (frameW - width) / 2 / 2 * 2;
    bars.Top = (frameH - height) / 2 / 2 * 2;
    bars.Right = frameW - width - bars.Left;
    bars.Bottom = frameH - height - bars.Top;
    return bars;
  }

  // The crop filter that takes borders off a width x height picture; empty
  // when there are none or they would leave too little.
  static std::string Cut(const TQualityBorders& borders, int width, int height) {
    if (!borders.Any()) return {};
    const int left = std::max(0, borders.Left), top = std::max(0, borders.Top);
    const int w = width - left - std::max(0, borders.Right);
    const int h = height - top - std::max(0, borders.Bottom);
    if (w < 8 || h < 8) return {};
    return FormatText("crop=%d:%d:%d:%d", w, h, left, top);
  }
  static std::string Join(std::initializer_list<std::string> parts) {
    std::string chain;
    for (const std::string& part : parts) {
      if (part.empty()) continue;
      if (!chain.empty()) chain += ',';
      chain += part;
    }
    return chain;
  }
  static double Figure(const AVFrame* frame, const char* key) {
    const AVDictionaryEntry* entry = ff::av_dict_get(frame->metadata, key, nullptr, 0);
    return entry ? std::atof(entry->value) : 0.0;
  }
  void Drain(TSums& sums) {
    const AVFramePtr result = MakeFrame();
    while (result && ff::av_buffersink_get_frame(sink_, result.get()) >= 0) {
      sums.Y += Figure(result.get(), "lavfi.ssim.Y");
      sums.U += Figure(result.get(), "lavfi.ssim.U");
      sums.V += Figure(result.get(), "lavfi.ssim.V");
      sums.All += Figure(result.get(), "lavfi.ssim.All");
      sums.SquaredError += Figure(result.get(), "lavfi.psnr.mse_avg");
      ++sums.Pairs;
      ff::av_frame_unref(result.get());
    }
  }

  TFilterGraph graph_;
  AVFilterContext* source_ = nullptr;  // owned by the graph
  AVFilterContext* output_ = nullptr;  // owned by the graph
  AVFilterContext* sink_ = nullptr;    // owned by the graph
  int sourceWidth_ = 0, sourceHeight_ = 0, sourceFormat_ = -1;
  int outputWidth_ = 0, outputHeight_ = 0, outputFormat_ = -1;
  int64_t pts_ = 0;
  double peak_ = 255.0;
};

TQualityResult QualityFailure(std::string error, bool noVideo = false) {
  TQualityResult result;
  result.Error = std::move(error);
  result.NoVideo = noVideo;
  return result;
}

}  // namespace

TQualityResult MeasureQuality(const std::string& source, const std::string& output, const TQualityOptions& options) {
  if (!ff::avformat_open_input || !ff::avfilter_graph_alloc)
    return QualityFailure("the codec libraries are not loaded");
  std::string error;
  bool noVideo = false;
  TQualityReader reference, converted;
  if (!converted.Open(output, options.Cancelled, error, noVideo)) return QualityFailure(error, noVideo);
  if (!reference.Open(source, options.Cancelled, error, noVideo)) return QualityFailure(error, noVideo);

  double outputFirst = 0, sourceFirst = 0;
  if (!converted.FirstPicture(outputFirst)) return QualityFailure("no picture in " + output);
  if (!reference.FirstPicture(sourceFirst)) return QualityFailure("no picture in " + source);
  // The source time of the output's first picture.
  const double sourceOrigin =
      options.SourceStart_ms > 0 ?
          std::max(sourceFirst, reference.FileStartSeconds() + static_cast<double>(options.SourceStart_ms) / 1000.0) :
          sourceFirst;
  double length = converted.DurationSeconds();
  if (length <= 0) length = reference.DurationSeconds() - (sourceOrigin - reference.FileStartSeconds());
  if (options.SourceLength_ms > 0)
    length = length > 0 ? std::min(length, options.SourceLength_ms / 1000.0) : options.SourceLength_ms / 1000.0;
  const double tolerance = std::max(reference.FrameSeconds(), converted.FrameSeconds()) / 2;

  TQualityGraph graph;
  TQualityGraph::TSums sums;
  TQualityResult result;
  auto comparePair = [&](const AVFrame* picture, double at) -> bool {
    const double wanted = sourceOrigin + (at - outputFirst);
    double sourceAt = 0;
    const AVFrame* original = reference.Near(wanted, sourceAt);
    if (!original || std::fabs(sourceAt - wanted) > tolerance + 1e-6) {
      ++result.Unpaired;
      return true;
    }
    if (graph.Built() && !graph.Takes(*original, *picture)) graph.Finish(sums);
    if (!graph.Built() && !graph.Build(*original, reference.Turn(), *picture, converted.Turn(), options, result.Error))
      return false;
    if (!graph.Compare(*original, *picture, sums)) {
      result.Error = "the filters refused a picture";
      return false;
    }
    return true;
  };

  const auto cancelled = [&] { return options.Cancelled && options.Cancelled(); };
  if (options.Pictures <= 0) {
    double at = 0;
    while (const AVFrame* picture = converted.Next(at)) {
      if (cancelled()) return QualityFailure("cancelled");
      if (options.SourceLength_ms > 0 && at - outputFirst >= length) break;
      if (!comparePair(picture, at)) return QualityFailure(result.Error);
    }
  } else {
    double lastAt = -1e300;
    const double span = length > 0 ? length : converted.FrameSeconds() * options.Pictures;
    for (int i = 0; i < options.Pictures; ++i) {
      if (cancelled()) return QualityFailure("cancelled");
      const double wanted = outputFirst + (i + 0.5) * span / options.Pictures;
      double at = 0;
      const AVFrame* picture = converted.Near(wanted, at);
      if (!picture) break;
      // A file with fewer pictures than samples gives some twice.
      if (at <= lastAt) continue;
      lastAt = at;
      if (!comparePair(picture, at)) return QualityFailure(result.Error);
    }
  }
  // A reader stopped by the cancel looks like the end of its file.
  if (cancelled()) return QualityFailure("cancelled");
  const double peak = graph.Peak();
  graph.Finish(sums);
  if (sums.Pairs == 0) {
    TQualityResult none = QualityFailure("no pictures of " + output + " match pictures of " + source);
    none.Unpaired = result.Unpaired;
    return none;
  }
  const double n = static_cast<double>(sums.Pairs);
  result.Measured = true;
  result.Error.clear();
  result.Pictures = static_cast<int>(sums.Pairs);
  result.Ssim = sums.All / n;
  result.SsimY = sums.Y / n;
  result.SsimU = sums.U / n;
  result.SsimV = sums.V / n;
  const double meanSquaredError = sums.SquaredError / n;
  result.Psnr =
      meanSquaredError <= 0 ? MaximumPsnr : std::min(MaximumPsnr, 10.0 * std::log10(peak * peak / meanSquaredError));
  return result;
}

std::string QualitySsimText(const TQualityResult& result) { return FormatText("SSIM %.3f", result.Ssim); }

std::string QualityText(const TQualityResult& result) {
  return FormatText("SSIM %.3f, PSNR %.1f dB (%d pictures)", result.Ssim, result.Psnr, result.Pictures);
}

}  // namespace vx
