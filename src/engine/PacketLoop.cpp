// The packet loop: choose the input that lags most, read a packet, correct
// its time stamps, decode it (or pass it on to the outputs that copy it) and
// hand what comes out to the audio, video and subtitle outputs. At the end
// every decoder is drained.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <thread>

#include "binding/CodecLibraries.h"
#include "binding/FFmpegPtr.h"
#include "binding/FormatText.h"
#include "engine/FFMpegException.h"
#include "engine/RunStages.h"

namespace vx {

namespace {

constexpr AVRational kMicroseconds{1, AV_TIME_BASE};

// The index of a media type in the frame limits.
int FrameLimitIndex(int type) {
  return type == AVMEDIA_TYPE_VIDEO ? 0 : type == AVMEDIA_TYPE_AUDIO ? 1 : type == AVMEDIA_TYPE_SUBTITLE ? 3 : 2;
}

}  // namespace

TPacketLoop::TPacketLoop(const TRunSettings& settings, const TRunMedia& media, const TEngineRun& task,
                         std::function<void()> waitWhilePaused, TTranscodeTables& tables, TRunCounters& counters,
                         TStages stages)
    : s_(settings),
      m_(media),
      task_(task),
      waitWhilePaused_(std::move(waitWhilePaused)),
      t_(tables),
      counters_(counters),
      stages_(stages) {
  for (const TRunInput& input : s_.Inputs) tsOffset_.push_back(input.TsOffset);
}

void TPacketLoop::Run() {
  AVPacket* pkt = packet_.get();
  while (!task_.StopRequested()) {
    waitWhilePaused_();
    if (task_.StopRequested()) break;
    double bestOutput = 0;
    const int chosen = ChooseInput(bestOutput);
    if (chosen < 0 || LimitReached(bestOutput)) {
      cutShort_ = chosen >= 0 || FrameLimitReached();
      break;
    }

    AVFormatContext* ic = m_.Inputs[chosen].File;
    if (ff::av_read_frame(ic, pkt) < 0) {
      t_.Files[chosen].Ended = true;
      if (s_.Limits.Shortest) {
        cutShort_ = true;
        break;
      }
      continue;
    }
    if (s_.Report.PacketDump)
      ff::av_pkt_dump_log2(nullptr, AV_LOG_DEBUG, pkt, s_.Report.HexDump, ic->streams[pkt->stream_index]);

    // Streams that appeared after the start, or that nothing uses.
    const TInputFileEntry& file = t_.Files[chosen];
    if (pkt->stream_index >= file.StreamCount || t_.InputStreams[file.FirstStream + pkt->stream_index].Discard) {
      ff::av_packet_unref(pkt);
      continue;
    }
    const int index = file.FirstStream + pkt->stream_index;
    if (packetsRead_.size() < t_.InputStreams.size()) packetsRead_.resize(t_.InputStreams.size());
    ++packetsRead_[static_cast<std::size_t>(index)];
    TInputStreamEntry& ist = t_.InputStreams[index];
    AdjustTimes(chosen, ist, pkt);
    if (DecodePacket(index, pkt) < 0) {
      if (s_.Verbosity >= elError)
        task_.Log(elInfo, FormatText("Error while decoding stream #%d.%d", ist.FileIndex, ist.StreamIndex));
      ff::av_packet_unref(pkt);
      continue;
    }
    ff::av_packet_unref(pkt);
    stages_.Report.Progress(t_);
  }
}

// The input whose outputs lag most (or, with input sync, whose own clock
// lags most); -1 when every input ended or an output has all its frames.
// BestOutput, which the recording time is measured against, leaves out the
// subtitle streams while there are others: a subtitle stream's time stands
// still from one cue to the next.
int TPacketLoop::ChooseInput(double& bestOutput) const {
  double bestInput = 1e100;
  bestOutput = 1e100;
  double bestChoice = 1e100;
  double bestSparse = 1e100;
  int chosen = -1;
  for (const TOutputStreamEntry& ost : t_.OutputStreams) {
    const TInputStreamEntry& ist = t_.InputStreams[ost.SourceIndex];
    double outputTime = 0;
    if (ost.Encoder->codec_type == AVMEDIA_TYPE_VIDEO && !ost.StreamCopy)
      outputTime = static_cast<double>(ost.SyncOpts) * av_q2d(ost.Encoder->time_base);
    else
      outputTime = static_cast<double>(ost.CurrentPts) * av_q2d(ost.Stream->time_base);
    const double inputTime = static_cast<double>(ist.Pts);
    if (!t_.Files[ist.FileIndex].Ended) {
      if (inputTime < bestInput) {
        bestInput = inputTime;
        if (s_.Limits.InputSync) chosen = ist.FileIndex;
      }
      if (outputTime < bestChoice) {
        bestChoice = outputTime;
        if (!s_.Limits.InputSync) chosen = ist.FileIndex;
      }
      double& best = IsSparse(ost) ? bestSparse : bestOutput;
      best = std::min(best, outputTime);
    }
  }
  if (bestOutput >= 1e100) bestOutput = bestSparse;
  return FrameLimitReached() ? -1 : chosen;
}

bool TPacketLoop::FrameLimitReached() const {
  return std::any_of(t_.OutputStreams.begin(), t_.OutputStreams.end(), [this](const TOutputStreamEntry& ost) {
    return ost.FrameNumber >= s_.Limits.MaxFrames[FrameLimitIndex(ost.Encoder->codec_type)];
  });
}

bool TPacketLoop::LimitReached(double bestOutput) const {
  if (static_cast<double>(s_.Limits.RecordingTime) / 1000000.0 <= bestOutput) return true;
  AVIOContext* pb = m_.Outputs.empty() ? nullptr : m_.Outputs[0].File->pb;
  return s_.Limits.LimitFileSize != 0 && pb && ff::avio_seek(pb, 0, SEEK_CUR) > s_.Limits.LimitFileSize;
}

// The input's offset and scale; a jump of the decoding time is absorbed into
// the input's offset (unless time stamps are copied as they are). A jump is
// measured against the same kind of time of the stream's previous packet:
// decoding time against decoding time (presentation against presentation
// when a packet has no decoding time). Decoding and presentation times of
// one stream differ by the reordering delay, and some muxers write decoding
// times that step back a little; neither is a discontinuity.
void TPacketLoop::AdjustTimes(int chosen, TInputStreamEntry& ist, AVPacket* pkt) {
  const AVRational tb = ist.Stream->time_base;
  const int64_t offset = ff::av_rescale_q(tsOffset_[chosen], kMicroseconds, tb);
  if (pkt->dts != AV_NOPTS_VALUE) pkt->dts += offset;
  if (pkt->pts != AV_NOPTS_VALUE) pkt->pts += offset;
  const double scale = pkt->stream_index < MAX_STREAMS ? s_.Inputs[chosen].TsScale[pkt->stream_index] : 0.0;
  if (scale != 0) {
    if (pkt->pts != AV_NOPTS_VALUE) pkt->pts = std::llround(static_cast<double>(pkt->pts) * scale);
    if (pkt->dts != AV_NOPTS_VALUE) pkt->dts = std::llround(static_cast<double>(pkt->dts) * scale);
  }
  const int64_t duration = pkt->duration > 0 ? ff::av_rescale_q(pkt->duration, tb, kMicroseconds) : 0;
  const bool byDts = pkt->dts != AV_NOPTS_VALUE;
  const int64_t stamp = byDts ? pkt->dts : pkt->pts;
  if (stamp == AV_NOPTS_VALUE) return;
  int64_t& expected = byDts ? ist.NextPacketDts : ist.NextPacketPts;
  const int64_t stampUs = ff::av_rescale_q(stamp, tb, kMicroseconds);
  const int64_t delta = expected == NO_TIMESTAMP ? 0 : stampUs - expected;
  if (s_.Limits.CopyTs || std::llabs(delta) <= static_cast<int64_t>(s_.Limits.DtsDeltaThreshold * 1000000.0)) {
    ist.NextPacketDts = byDts ? stampUs + duration : ist.NextPacketDts;
    if (pkt->pts != AV_NOPTS_VALUE) ist.NextPacketPts = ff::av_rescale_q(pkt->pts, tb, kMicroseconds) + duration;
    return;
  }
  tsOffset_[chosen] -= delta;
  if (s_.Verbosity >= elAll)
    task_.Log(elInfo, FormatText("timestamp discontinuity %lld, new offset= %lld", static_cast<long long>(delta),
                                 static_cast<long long>(tsOffset_[chosen])));
  const int64_t shift = ff::av_rescale_q(delta, kMicroseconds, tb);
  if (pkt->dts != AV_NOPTS_VALUE) pkt->dts -= shift;
  if (pkt->pts != AV_NOPTS_VALUE) pkt->pts -= shift;
  if (byDts) ist.NextPacketDts = ff::av_rescale_q(pkt->dts, tb, kMicroseconds) + duration;
  if (pkt->pts != AV_NOPTS_VALUE) ist.NextPacketPts = ff::av_rescale_q(pkt->pts, tb, kMicroseconds) + duration;
}

// After a stop or a limit, the pictures a decoder still holds lie past the
// point where the run ended; how many there are depends on the decoder's
// delay (its threads among others), so they are dropped, never output. The
// encoders always give out what they hold.
void TPacketLoop::Drain() {
  const bool decoders = !cutShort_ && !task_.StopRequested();
  for (size_t i = 0; i < t_.InputStreams.size(); ++i) {
    TInputStreamEntry& ist = t_.InputStreams[i];
    if (!ist.DecodingNeeded) continue;
    if (!decoders) ist.DecoderDrained = true;
    DecodePacket(static_cast<int>(i), nullptr);
  }
}

// Times of the frame being output, from the decoder's best guess or, when it
// has none, from the running clock of the stream. Pictures come out of the
// decoder in display order, so their times must rise; a stream whose picture
// times go back carries presentation times in decoding order (some muxers
// write them so), and from then on its pictures are timed by their count:
// the first picture's time plus one frame duration per picture.
void TPacketLoop::TakeFrameTime(TInputStreamEntry& ist, const AVFrame* frame) const {
  const bool video = ist.Decoder->codec_type == AVMEDIA_TYPE_VIDEO;
  if (frame->best_effort_timestamp != AV_NOPTS_VALUE)
    ist.Pts = ff::av_rescale_q(frame->best_effort_timestamp, ist.Stream->time_base, kMicroseconds);
  else if (ist.NextPts != NO_TIMESTAMP)
    ist.Pts = ist.NextPts;
  int64_t duration = 0;
  if (!video) {
    if (frame->sample_rate > 0) duration = static_cast<int64_t>(frame->nb_samples) * AV_TIME_BASE / frame->sample_rate;
  } else if (frame->pkt_duration > 0) {
    duration = ff::av_rescale_q(frame->pkt_duration, ist.Stream->time_base, kMicroseconds);
  } else {
    // The stream's rate as the container and the probe see it: some
    // decoders report their clock's tick rate instead of the frame rate.
    const AVRational rate =
        ff::av_guess_frame_rate(m_.Inputs[ist.FileIndex].File, ist.Stream, const_cast<AVFrame*>(frame));
    if (rate.num > 0 && rate.den > 0) duration = ff::av_rescale_q(1, AVRational{rate.den, rate.num}, kMicroseconds);
  }
  // A picture without a presentation time (containers that store decoding
  // times only) has the decoding time of the packet that brought it out,
  // which is later than its own by the decoder's reordering delay.
  if (video && frame->pts == AV_NOPTS_VALUE && frame->best_effort_timestamp != AV_NOPTS_VALUE && duration > 0)
    ist.Pts -= ist.Decoder->has_b_frames * duration;
  if (video) {
    if (ist.PicturesTimed == 0)
      ist.FirstPictureTime = ist.Pts;
    else if (!ist.PictureTimesByCount && ist.Pts <= ist.LastPictureTime && duration > 0)
      ist.PictureTimesByCount = true;
    if (ist.PictureTimesByCount) ist.Pts = ist.FirstPictureTime + ist.PicturesTimed * duration;
    ist.LastPictureTime = ist.Pts;
    ++ist.PicturesTimed;
  }
  ist.NextPts = ist.Pts + duration;
}

void TPacketLoop::EmulateRate(TInputStreamEntry& ist) const {
  if (!ist.RateEmu) return;
  const AVRational tb = ist.Stream->time_base;
  AVRational rate = ist.Stream->avg_frame_rate;
  const int64_t emulated = rate.num ?
                               ff::av_rescale(static_cast<int64_t>(ist.Frame) * rate.den, AV_TIME_BASE, rate.num) :
                               ff::av_rescale_q(ist.Pts, kMicroseconds, tb);
  const int64_t elapsed = ff::av_gettime() - ist.Start;
  if (emulated > elapsed + 50000) std::this_thread::sleep_for(std::chrono::milliseconds((emulated - elapsed) / 1000));
  ++ist.Frame;
}

void TPacketLoop::HandleDecodedFrame(int index, AVFrame* frame) {
  TInputStreamEntry& ist = t_.InputStreams[index];
  TakeFrameTime(ist, frame);
  if (ist.Decoder->codec_type == AVMEDIA_TYPE_AUDIO) {
    if (!stages_.Audio.TakeDecoded(ist, frame)) return;
  } else {
    ist.Quality = frame->quality > 0 ? static_cast<float>(frame->quality) : ist.Quality;
    stages_.Video.Filter(ist, frame, [this, index](AVFrame* picture) { HandlePicture(index, picture); });
    return;
  }
  SendToOutputs(index, frame);
}

// A picture out of the video filters (upright, deinterlaced), with the
// stream's time set to its own.
void TPacketLoop::HandlePicture(int index, AVFrame* picture) {
  stages_.Hooks.Process(t_.InputStreams[index], picture);
  SendToOutputs(index, picture);
}

void TPacketLoop::SendToOutputs(int index, AVFrame* frame) {
  TInputStreamEntry& ist = t_.InputStreams[index];
  EmulateRate(ist);
  if (s_.Limits.StartTime != 0 && ist.Pts < s_.Limits.StartTime) return;
  for (TOutputStreamEntry& ost : t_.OutputStreams) {
    if (ost.SourceIndex != index || !ost.EncodingNeeded) continue;
    const TInputStreamEntry& sync = t_.InputStreams[ost.SyncSource];
    if (ost.Encoder->codec_type == AVMEDIA_TYPE_AUDIO) {
      stages_.Audio.Output(ost, ist, sync);
    } else {
      const int size = stages_.Video.Output(ost, ist, sync, frame);
      if (!s_.Report.VStatsFileName.empty() && size > 0) stages_.Report.VideoStats(ost, size);
    }
  }
}

// Decodes one packet of input stream Index (null: the end, which drains the
// decoder and the encoders behind it), or passes it on to the outputs that
// copy the stream. -1 when the decoder refuses the packet.
int TPacketLoop::DecodePacket(int index, AVPacket* pkt) {
  TInputStreamEntry& ist = t_.InputStreams[index];
  if (ist.NextPts == NO_TIMESTAMP) ist.NextPts = ist.Pts;
  if (pkt && pkt->dts != AV_NOPTS_VALUE)
    ist.Pts = ist.NextPts = ff::av_rescale_q(pkt->dts, ist.Stream->time_base, kMicroseconds);

  if (ist.DecodingNeeded) {
    switch (ist.Decoder->codec_type) {
      case AVMEDIA_TYPE_AUDIO:
      case AVMEDIA_TYPE_VIDEO:
        if (DecodeFrames(index, pkt) < 0) return -1;
        break;
      case AVMEDIA_TYPE_SUBTITLE:
        if (DecodeSubtitle(index, pkt) < 0) return -1;
        break;
      default:
        return -1;
    }
  } else if (pkt) {
    PassOn(index, pkt);
  }
  if (!pkt) FlushOutputs(index);
  return 0;
}

int TPacketLoop::DecodeFrames(int index, AVPacket* pkt) {
  TInputStreamEntry& ist = t_.InputStreams[index];
  if (!pkt && ist.DecoderDrained) return 0;
  AVFrame* frame = ist.Decoded.get();
  for (;;) {
    const int sent = ff::avcodec_send_packet(ist.Decoder, pkt);
    const bool again = sent == AVERROR(EAGAIN);
    if (sent < 0 && !again && sent != AVERROR_EOF) return -1;
    for (;;) {
      const int rc = ff::avcodec_receive_frame(ist.Decoder, frame);
      if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF) break;
      if (rc < 0) return -1;
      HandleDecodedFrame(index, frame);
      ff::av_frame_unref(frame);
      if (task_.StopRequested() && pkt) break;
    }
    if (!again) break;
  }
  if (!pkt) {
    if (ist.Decoder->codec_type == AVMEDIA_TYPE_VIDEO)
      stages_.Video.DrainFilters(ist, [this, index](AVFrame* picture) { HandlePicture(index, picture); });
    ist.DecoderDrained = true;
  }
  return 0;
}

int TPacketLoop::DecodeSubtitle(int index, AVPacket* pkt) {
  if (!pkt) return 0;
  TInputStreamEntry& ist = t_.InputStreams[index];
  TSubtitleGuard subtitle;
  int got = 0;
  if (ff::avcodec_decode_subtitle2(ist.Decoder, subtitle.get(), &got, pkt) < 0) return -1;
  if (!got) return 0;
  for (TOutputStreamEntry& ost : t_.OutputStreams)
    if (ost.SourceIndex == index && ost.EncodingNeeded) SubtitleOutput(ost, ist, *subtitle, pkt->pts);
  return 0;
}

// A packet of a stream that is not decoded: the stream's clock moves on by
// its duration and the outputs that copy the stream get it.
void TPacketLoop::PassOn(int index, AVPacket* pkt) {
  TInputStreamEntry& ist = t_.InputStreams[index];
  const AVCodecParameters* par = ist.Stream->codecpar;
  if (pkt->duration > 0)
    ist.NextPts += ff::av_rescale_q(pkt->duration, ist.Stream->time_base, kMicroseconds);
  else if (par->codec_type == AVMEDIA_TYPE_AUDIO && par->sample_rate > 0 && par->frame_size > 0)
    ist.NextPts += static_cast<int64_t>(AV_TIME_BASE) * par->frame_size / par->sample_rate;
  else if (par->codec_type == AVMEDIA_TYPE_VIDEO && ist.Stream->avg_frame_rate.num)
    ist.NextPts +=
        ff::av_rescale_q(1, AVRational{ist.Stream->avg_frame_rate.den, ist.Stream->avg_frame_rate.num}, kMicroseconds);
  EmulateRate(ist);
  if (s_.Limits.StartTime == 0 || ist.Pts >= s_.Limits.StartTime)
    for (TOutputStreamEntry& ost : t_.OutputStreams)
      if (ost.SourceIndex == index && ost.StreamCopy) CopyPacket(ost, ist, pkt);
}

void TPacketLoop::FlushOutputs(int index) {
  for (TOutputStreamEntry& ost : t_.OutputStreams) {
    if (ost.SourceIndex != index || !ost.EncodingNeeded || !ost.EncoderOpen) continue;
    if (ost.Encoder->codec_type == AVMEDIA_TYPE_AUDIO)
      stages_.Audio.Flush(ost);
    else if (ost.Encoder->codec_type == AVMEDIA_TYPE_VIDEO)
      stages_.Video.Flush(ost, t_.InputStreams[ost.SyncSource]);
  }
}

void TPacketLoop::CopyPacket(TOutputStreamEntry& ost, TInputStreamEntry& ist, AVPacket* pkt) {
  // Every subtitle cue stands on its own; some containers mark none as key.
  if (ost.FrameNumber == 0 && !(pkt->flags & AV_PKT_FLAG_KEY) && !IsSparse(ost)) return;
  AVPacket* out = outPacket_.get();
  if (ff::av_packet_ref(out, pkt) < 0) return;
  const AVRational itb = ist.Stream->time_base, otb = ost.Stream->time_base;
  out->stream_index = ost.StreamIndex;
  out->pts = pkt->pts != AV_NOPTS_VALUE ? ff::av_rescale_q(pkt->pts, itb, otb) : AV_NOPTS_VALUE;
  out->dts =
      pkt->dts != AV_NOPTS_VALUE ? ff::av_rescale_q(pkt->dts, itb, otb) : ff::av_rescale_q(ist.Pts, kMicroseconds, otb);
  out->duration = ff::av_rescale_q(pkt->duration, itb, otb);
  if (ist.Stream->codecpar->codec_type == AVMEDIA_TYPE_AUDIO)
    counters_.AudioSize += pkt->size;
  else if (ist.Stream->codecpar->codec_type == AVMEDIA_TYPE_VIDEO) {
    counters_.VideoSize += pkt->size;
    ++ost.SyncOpts;
  }
  ost.Coded.KeyFrame = (pkt->flags & AV_PKT_FLAG_KEY) != 0;
  stages_.Writer.Write(ost, out);
  ++ost.FrameNumber;
}

void TPacketLoop::SubtitleOutput(TOutputStreamEntry& ost, TInputStreamEntry& ist, AVSubtitle& subtitle, int64_t pts) {
  if (pts == AV_NOPTS_VALUE) {
    task_.Log(elError, "Subtitle packets must have a pts");
    return;
  }
  const bool dvb = ost.Encoder->codec_id == AV_CODEC_ID_DVB_SUBTITLE;
  std::vector<uint8_t> buffer(65536);
  for (int pass = 0; pass < (dvb ? 2 : 1); ++pass) {
    if (pass == 1) subtitle.num_rects = 0;  // the second packet clears the picture
    const int size =
        ff::avcodec_encode_subtitle(ost.Encoder, buffer.data(), static_cast<int>(buffer.size()), &subtitle);
    if (size < 0) {
      task_.Log(elError, "Subtitle encoding failed");
      return;
    }
    AVPacketPtr out = MakePacket();
    if (ff::av_new_packet(out.get(), size) < 0) return;
    std::memcpy(out->data, buffer.data(), static_cast<size_t>(size));
    out->stream_index = ost.StreamIndex;
    out->pts = ff::av_rescale_q(pts, ist.Stream->time_base, ost.Stream->time_base);
    if (dvb)
      out->pts += ff::av_rescale_q(
          90 * static_cast<int64_t>(pass == 0 ? subtitle.start_display_time : subtitle.end_display_time),
          AVRational{1, 90000}, ost.Stream->time_base);
    else {
      out->duration = ff::av_rescale_q(subtitle.end_display_time - subtitle.start_display_time, AVRational{1, 1000},
                                       ost.Stream->time_base);
      out->pts += ff::av_rescale_q(subtitle.start_display_time, AVRational{1, 1000}, ost.Stream->time_base);
    }
    out->dts = out->pts;
    stages_.Writer.Write(ost, out.get());
    ++ost.FrameNumber;
  }
}

}  // namespace vx
