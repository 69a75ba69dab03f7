/*
 * Wraps a libavfilter graph that runs from an abuffer source to an abuffersink, and uses one of
 * them per encoded audio stream, keyed by the stream entry's address. Encode builds a stream's
 * graph lazily and records each input frame's time and length. It sends the frame in and drains
 * what comes out to the writer. Each output frame is retimed from the recorded spans. Flush sends
 * the end and drains the rest.
 */
#include "engine/AudioFilters.h"

#include <algorithm>

#include "binding/FormatText.h"
#include "engine/FFMpegException.h"
#include "engine/MediaFiles.h"
#include "engine/RunStages.h"

namespace vx {
namespace {

// Returns empty on a null layout or a failed description, which Build treats as a sound no filter
// can take.
std::string AudioLayoutText(const AVChannelLayout* layout) {
  char text[128] = {};
  if (!layout || ff::av_channel_layout_describe(layout, text, sizeof text) < 0) return "";
  return text;
}

}  // namespace

bool TAudioFilterGraph::Build(const TAudioShape& in, const std::string& chain, const TAudioShape* out, int frameSize,
                              std::string& error) {
  // The reset comes first, so a failed build leaves Built() false and both ends null.
  graph_.Reset();
  source_ = sink_ = nullptr;
  const char* formatName = ff::av_get_sample_fmt_name(in.Format);
  const std::string layout = AudioLayoutText(in.Layout);
  if (!formatName || layout.empty() || in.Rate <= 0) {
    error = "the sound's format is not one a filter can take";
    return false;
  }
  // With a time base of 1/rate, pts count samples; 48000 Hz fltp stereo gives
  // "time_base=1/48000:sample_rate=48000:sample_fmt=fltp:channel_layout=stereo".
  const std::string args = FormatText("time_base=1/%d:sample_rate=%d:sample_fmt=%s:channel_layout=%s", in.Rate, in.Rate,
                                      formatName, layout.c_str());
  TFilterEnd::TSetup giveShape;
  if (out)
    giveShape = [shape = *out](AVFilterContext* sink) {
      const AVSampleFormat formats[] = {shape.Format};
      const int rates[] = {shape.Rate};
      const std::string outLayout = AudioLayoutText(shape.Layout);
      // Each constraint is a one-element list; the first failing code skips the rest and is
      // returned.
      int rc = ff::av_opt_set_bin(sink, "sample_fmts", reinterpret_cast<const uint8_t*>(formats), sizeof formats,
                                  AV_OPT_SEARCH_CHILDREN);
      if (rc >= 0)
        rc = ff::av_opt_set_bin(sink, "sample_rates", reinterpret_cast<const uint8_t*>(rates), sizeof rates,
                                AV_OPT_SEARCH_CHILDREN);
      if (rc >= 0) rc = ff::av_opt_set(sink, "ch_layouts", outLayout.c_str(), AV_OPT_SEARCH_CHILDREN);
      return rc;
    };
  const TFilterBuildResult built =
      graph_.Build(chain, {TFilterEnd("abuffer", "in", args)}, {TFilterEnd("abuffersink", "out", {}, giveShape)});
  if (!built) {
    error = built.Text();
    return false;
  }
  source_ = graph_.End("in");
  sink_ = graph_.End("out");
  // The sink then cuts frames of exactly frameSize samples, as a fixed-frame encoder needs.
  if (frameSize > 0) ff::av_buffersink_set_frame_size(sink_, static_cast<unsigned>(frameSize));
  return true;
}

bool TAudioFilterGraph::Send(AVFrame* frame) {
  // A null frame is sent with no flags, which marks the end of input. A real frame is sent with
  // KEEP_REF, so the caller's frame stays the caller's.
  return graph_.Built() &&
         ff::av_buffersrc_add_frame_flags(source_, frame, frame ? AV_BUFFERSRC_FLAG_KEEP_REF : 0) >= 0;
}

int TAudioFilterGraph::Receive(AVFrame* out) {
  // An unbuilt graph reports EOF, so Drain stops at once.
  if (!graph_.Built()) return AVERROR_EOF;
  return ff::av_buffersink_get_frame(sink_, out);
}

bool TAudioFilters::Active() const { return !s_.Audio.AudioFilter.empty(); }

TAudioFilters::TStreamGraph& TAudioFilters::For(TOutputStreamEntry& ost) {
  // The entry is made on first use. A failed build throws but leaves it unbuilt, so the next frame
  // tries again.
  TStreamGraph& stream = streams_[&ost];
  if (stream.Graph.Built()) return stream;
  const AVCodecContext* enc = ost.Encoder;
  // The chain's filters may change the rate (some work at a rate of their
  // own), so the stream is brought back to its encoder's rate, then to its
  // channels, format and frame size.
  const std::string chain = s_.Audio.AudioFilter + FormatText(",aresample=%d", enc->sample_rate);
  const TAudioShape shape{enc->sample_fmt, &enc->ch_layout, enc->sample_rate};
  // A frame_size of 0 or 1, or the variable-size capability, means any frame length is accepted,
  // so the sink cuts nothing.
  const bool variable = enc->frame_size <= 1 || (enc->codec->capabilities & AV_CODEC_CAP_VARIABLE_FRAME_SIZE);
  std::string error;
  if (!stream.Graph.Build(shape, chain, &shape, variable ? 0 : enc->frame_size, error))
    throw FFMpegException(
        FormatText("The audio filter '%s' cannot be used: %s", s_.Audio.AudioFilter.c_str(), error.c_str()));
  stream.Out = MakeFrame();
  if (!stream.Out) throw FFMpegException("Audio encoding failed");
  if (s_.Verbosity >= elInfo) events_.Log(elInfo, "Audio filter: " + s_.Audio.AudioFilter);
  return stream;
}

void TAudioFilters::Encode(TOutputStreamEntry& ost, int output, AVFrame* frame, TOutputWriter& writer) {
  TStreamGraph& stream = For(ost);
  // The span is recorded before sending, so Drain can time whatever the graph gives back.
  stream.Spans.emplace_back(frame->pts, frame->nb_samples);
  if (!stream.Graph.Send(frame)) throw FFMpegException("Audio encoding failed");
  Drain(stream, ost, output, writer);
}

void TAudioFilters::Flush(TOutputStreamEntry& ost, int output, TOutputWriter& writer) {
  const auto found = streams_.find(&ost);
  if (found == streams_.end()) return;  // no frame ever came
  if (!found->second.Graph.Send(nullptr)) throw FFMpegException("Audio encoding failed");
  Drain(found->second, ost, output, writer);
}

void TAudioFilters::Drain(TStreamGraph& stream, TOutputStreamEntry& ost, int output, TOutputWriter& writer) {
  AVFrame* out = stream.Out.get();
  for (;;) {
    const int rc = stream.Graph.Receive(out);
    // EAGAIN (more input wanted) and EOF are the normal ways out.
    if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF) return;
    if (rc < 0) throw FFMpegException("Audio encoding failed");
    // The first sample out is the first one in not yet given out: its time
    // is where it was in the input.
    int64_t pts = NO_TIMESTAMP;
    int64_t left = out->nb_samples;
    // With spans (0,1024) and (5000,1024), a 1536-sample frame gets pts 0. The first span is
    // popped and the second is left as (5512,512), so the next frame starts at 5512 and the gap is
    // kept.
    while (left > 0 && !stream.Spans.empty()) {
      auto& [start, count] = stream.Spans.front();
      if (pts == NO_TIMESTAMP) pts = start;
      const int64_t taken = std::min(left, count);
      start += taken;
      count -= taken;
      left -= taken;
      if (count == 0) stream.Spans.pop_front();
    }
    // With no spans left, the filter's own pts stays.
    if (pts != NO_TIMESTAMP) out->pts = pts;
    writer.Encode(ost, output, out);
    // The unref lets the same frame be reused for the next Receive.
    ff::av_frame_unref(out);
  }
}

}  // namespace vx
