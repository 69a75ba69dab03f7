// The packet loop: choose the input that lags most, read a packet, correct
// its time stamps, decode it (or pass it on to the outputs that copy it),
// then the end sequence that drains codecs and writes the trailers.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <mutex>
#include <thread>

#include "binding/CodecLibraries.h"
#include "binding/FFmpegPtr.h"
#include "binding/FormatText.h"
#include "engine/FFmpeg.h"
#include "engine/TranscodeTables.h"

namespace vx {

namespace {

constexpr AVRational kMicroseconds{1, AV_TIME_BASE};

// A failed write names the call with the open-error texts; those have no
// entry for the usual write failures (a full disk, say), so the library's
// own description follows in brackets.
std::string WriteErrorText(const char* call, int code) {
  return OpenErrorText(call, code) + " (" + AvErrorText(code) + ")";
}

}  // namespace

void TCustomFFmpeg::RunPacketLoop(TTranscodeTables& t) {
  AVPacket* pkt = t.Packet.get();
  while (!StopRequested()) {
    WaitWhilePaused();
    if (StopRequested()) break;
    // 1. The input whose outputs lag most.
    double bestInput = 1e100, bestOutput = 1e100;
    int chosen = -1;
    for (const TOutputStreamEntry& ost : t.OutputStreams) {
      const TInputStreamEntry& ist = t.InputStreams[ost.SourceIndex];
      double outputTime;
      if (ost.Encoder->codec_type == AVMEDIA_TYPE_VIDEO && !ost.StreamCopy)
        outputTime = static_cast<double>(ost.SyncOpts) * av_q2d(ost.Encoder->time_base);
      else
        outputTime = static_cast<double>(ost.CurrentPts) * av_q2d(ost.Stream->time_base);
      const double inputTime = static_cast<double>(ist.Pts);
      if (!t.Files[ist.FileIndex].Ended) {
        if (inputTime < bestInput) {
          bestInput = inputTime;
          if (InputSync) chosen = ist.FileIndex;
        }
        if (outputTime < bestOutput) {
          bestOutput = outputTime;
          if (!InputSync) chosen = ist.FileIndex;
        }
      }
      const int type = ost.Encoder->codec_type;
      const int limitIndex = type == AVMEDIA_TYPE_VIDEO ? 0 : type == AVMEDIA_TYPE_AUDIO ? 1 : type == AVMEDIA_TYPE_SUBTITLE ? 3 : 2;
      if (ost.FrameNumber >= MaxFrames[limitIndex]) {
        chosen = -1;
        break;
      }
    }
    // 2-4. Nothing left, or a limit reached.
    if (chosen < 0) break;
    if (static_cast<double>(RecordingTime) / 1000000.0 <= bestOutput) break;
    if (LimitFileSize != 0 && OutputFiles[0]->pb && ff::avio_seek(OutputFiles[0]->pb, 0, SEEK_CUR) > LimitFileSize)
      break;

    // 5. Read.
    AVFormatContext* ic = InputFiles[chosen].get();
    if (ff::av_read_frame(ic, pkt) < 0) {
      t.Files[chosen].Ended = true;
      if (Shortest) break;
      continue;
    }
    if (PacketDump) ff::av_pkt_dump_log2(nullptr, AV_LOG_DEBUG, pkt, HexDump, ic->streams[pkt->stream_index]);

    // 7. Streams that appeared later, or that nothing uses.
    const TInputFileEntry& file = t.Files[chosen];
    if (pkt->stream_index >= file.StreamCount || t.InputStreams[file.FirstStream + pkt->stream_index].Discard) {
      ff::av_packet_unref(pkt);
      continue;
    }
    const int index = file.FirstStream + pkt->stream_index;
    TInputStreamEntry& ist = t.InputStreams[index];
    const AVRational tb = ist.Stream->time_base;

    // 8. The input's offset.
    const int64_t offset = ff::av_rescale_q(InputTsOffset[chosen], kMicroseconds, tb);
    if (pkt->dts != AV_NOPTS_VALUE) pkt->dts += offset;
    if (pkt->pts != AV_NOPTS_VALUE) pkt->pts += offset;
    // 9. Scale.
    const double scale = pkt->stream_index < MAX_STREAMS ? InputTsScale[chosen][pkt->stream_index] : 0.0;
    if (scale != 0) {
      if (pkt->pts != AV_NOPTS_VALUE) pkt->pts = std::llround(static_cast<double>(pkt->pts) * scale);
      if (pkt->dts != AV_NOPTS_VALUE) pkt->dts = std::llround(static_cast<double>(pkt->dts) * scale);
    }
    // 10. Discontinuities are absorbed into the input's offset.
    if (pkt->dts != AV_NOPTS_VALUE && ist.NextPts != NO_TIMESTAMP) {
      const int64_t dtsUs = ff::av_rescale_q(pkt->dts, tb, kMicroseconds);
      const int64_t delta = dtsUs - ist.NextPts;
      if ((std::llabs(delta) > static_cast<int64_t>(DtsDeltaThreshold * 1000000.0) || dtsUs + 1 < ist.Pts) &&
          !CopyTs) {
        InputTsOffset[chosen] -= delta;
        if (Verbosity >= 3)
          Log(1, FormatText("timestamp discontinuity %lld, new offset= %lld", static_cast<long long>(delta),
                            static_cast<long long>(InputTsOffset[chosen])));
        const int64_t shift = ff::av_rescale_q(delta, kMicroseconds, tb);
        pkt->dts -= shift;
        if (pkt->pts != AV_NOPTS_VALUE) pkt->pts -= shift;
      }
    }
    // 11. Decode.
    if (DecodePacket(t, index, pkt) < 0) {
      if (Verbosity >= 0) Log(1, FormatText("Error while decoding stream #%d.%d", ist.FileIndex, ist.StreamIndex));
      ff::av_packet_unref(pkt);
      continue;
    }
    ff::av_packet_unref(pkt);
    // 12. Progress.
    const int64_t now = ff::av_gettime();
    if (now - LastReportTime > ProgressPeriod) {
      LastReportTime = now;
      Report(t, false);
    }
  }
}

void TCustomFFmpeg::EndTranscode(TTranscodeTables& t) {
  for (size_t i = 0; i < t.InputStreams.size(); ++i)
    if (t.InputStreams[i].DecodingNeeded) DecodePacket(t, static_cast<int>(i), nullptr);
  for (int f = 0; f < OutputFileCount; ++f) {
    if (!HeaderWritten[f]) continue;
    const int rc = ff::av_write_trailer(OutputFiles[f].get());
    HeaderWritten[f] = false;
    if (rc < 0) throw FFMpegException(WriteErrorText("av_write_trailer()", rc));
  }
  Report(t, true);
  for (TOutputStreamEntry& ost : t.OutputStreams)
    if (ost.EncoderOpen) {
      CloseCodec(ost.Encoder, OpenEncoders);
      ost.EncoderOpen = false;
    }
  for (TInputStreamEntry& ist : t.InputStreams)
    if (ist.DecodingNeeded) CloseCodec(ist.Decoder, OpenDecoders);
  SetFinished(!StopRequested());
}

void TCustomFFmpeg::CloseCodec(AVCodecContext* codec, std::vector<AVCodecContext*>& safetyList) {
  const auto it = std::find(safetyList.begin(), safetyList.end(), codec);
  if (it == safetyList.end()) return;
  safetyList.erase(it);
  ff::av_freep(&codec->stats_in);
  std::lock_guard<std::mutex> lock(CodecLock());
  ff::avcodec_close(codec);
}

void TCustomFFmpeg::CloseOpenCodecs() {
  while (!OpenEncoders.empty()) CloseCodec(OpenEncoders.back(), OpenEncoders);
  while (!OpenDecoders.empty()) CloseCodec(OpenDecoders.back(), OpenDecoders);
}

// Times of the frame being output, from the decoder's best guess or, when it
// has none, from the running clock of the stream.
void TCustomFFmpeg::TakeFrameTime(TInputStreamEntry& ist, const AVFrame* frame) {
  if (frame->best_effort_timestamp != AV_NOPTS_VALUE)
    ist.Pts = ff::av_rescale_q(frame->best_effort_timestamp, ist.Stream->time_base, kMicroseconds);
  else if (ist.NextPts != NO_TIMESTAMP)
    ist.Pts = ist.NextPts;
  int64_t duration = 0;
  if (ist.Decoder->codec_type == AVMEDIA_TYPE_AUDIO) {
    if (frame->sample_rate > 0) duration = static_cast<int64_t>(frame->nb_samples) * AV_TIME_BASE / frame->sample_rate;
  } else if (frame->pkt_duration > 0) {
    duration = ff::av_rescale_q(frame->pkt_duration, ist.Stream->time_base, kMicroseconds);
  } else {
    // The stream's rate as the container and the probe see it: some
    // decoders report their clock's tick rate instead of the frame rate.
    const AVRational rate =
        ff::av_guess_frame_rate(InputFiles[ist.FileIndex].get(), ist.Stream, const_cast<AVFrame*>(frame));
    if (rate.num > 0 && rate.den > 0) duration = ff::av_rescale_q(1, AVRational{rate.den, rate.num}, kMicroseconds);
  }
  ist.NextPts = ist.Pts + duration;
}

void TCustomFFmpeg::EmulateRate(TInputStreamEntry& ist) {
  if (!ist.RateEmu) return;
  const AVRational tb = ist.Stream->time_base;
  AVRational rate = ist.Stream->avg_frame_rate;
  const int64_t emulated =
      rate.num ? ff::av_rescale(static_cast<int64_t>(ist.Frame) * rate.den, AV_TIME_BASE, rate.num)
               : ff::av_rescale_q(ist.Pts, kMicroseconds, tb);
  const int64_t elapsed = ff::av_gettime() - ist.Start;
  if (emulated > elapsed + 50000) std::this_thread::sleep_for(std::chrono::milliseconds((emulated - elapsed) / 1000));
  ++ist.Frame;
}

void TCustomFFmpeg::HandleDecodedFrame(TTranscodeTables& t, int index, AVFrame* frame) {
  TInputStreamEntry& ist = t.InputStreams[index];
  TakeFrameTime(ist, frame);
  if (ist.Decoder->codec_type == AVMEDIA_TYPE_AUDIO) {
    if (!ConvertToS16(ist, frame)) return;
    if (AudioVolume != 256) {
      auto* samples = reinterpret_cast<int16_t*>(ist.Samples.data());
      const size_t count = ist.Samples.size() / 2;
      for (size_t i = 0; i < count; ++i) {
        const int v = (samples[i] * AudioVolume + 128) >> 8;
        samples[i] = static_cast<int16_t>(v < -32768 ? -32768 : v > 32767 ? 32767 : v);
      }
    }
  } else {
    ist.Quality = frame->quality > 0 ? static_cast<float>(frame->quality) : ist.Quality;
    PreprocessPicture(ist, frame);
  }
  EmulateRate(ist);
  if (StartTime != 0 && ist.Pts < StartTime) return;
  for (TOutputStreamEntry& ost : t.OutputStreams) {
    if (ost.SourceIndex != index || !ost.EncodingNeeded) continue;
    if (ost.Encoder->codec_type == AVMEDIA_TYPE_AUDIO) {
      AudioOutput(t, ost, ist, ist.Samples.data(), static_cast<int>(ist.Samples.size()));
    } else {
      const int size = VideoOutput(t, ost, ist, frame);
      if (!VStatsFileName.empty() && size > 0) VideoStats(ost, size);
    }
  }
}

bool TCustomFFmpeg::ConvertToS16(TInputStreamEntry& ist, const AVFrame* frame) {
  const int channels = frame->ch_layout.nb_channels;
  if (channels <= 0 || frame->sample_rate <= 0) return false;
  if (!ist.ToS16) {
    SwrContext* swr = nullptr;
    AVChannelLayout layout{};
    ff::av_channel_layout_copy(&layout, &frame->ch_layout);
    const int made = ff::swr_alloc_set_opts2(&swr, &layout, AV_SAMPLE_FMT_S16, frame->sample_rate, &layout,
                                             static_cast<AVSampleFormat>(frame->format), frame->sample_rate, 0, nullptr);
    ff::av_channel_layout_uninit(&layout);
    if (made < 0 || ff::swr_init(swr) < 0) {
      ff::swr_free(&swr);
      return false;
    }
    ist.ToS16.reset(swr);
    ist.S16Channels = channels;
    ist.S16Rate = frame->sample_rate;
  }
  if (channels != ist.S16Channels || frame->sample_rate != ist.S16Rate) {
    // The stream changed its layout or rate: start a converter for the new one.
    ist.ToS16.reset();
    return ConvertToS16(ist, frame);
  }
  ist.Samples.resize(static_cast<size_t>(frame->nb_samples) * channels * 2);
  uint8_t* out = ist.Samples.data();
  const int got = ff::swr_convert(ist.ToS16.get(), &out, frame->nb_samples,
                                  const_cast<const uint8_t**>(frame->extended_data), frame->nb_samples);
  if (got < 0) return false;
  ist.Samples.resize(static_cast<size_t>(got) * channels * 2);
  return true;
}

int TCustomFFmpeg::DecodePacket(TTranscodeTables& t, int index, AVPacket* pkt) {
  TInputStreamEntry& ist = t.InputStreams[index];
  if (ist.NextPts == NO_TIMESTAMP) ist.NextPts = ist.Pts;
  if (pkt && pkt->dts != AV_NOPTS_VALUE) ist.Pts = ist.NextPts = ff::av_rescale_q(pkt->dts, ist.Stream->time_base, kMicroseconds);

  if (ist.DecodingNeeded) {
    switch (ist.Decoder->codec_type) {
      case AVMEDIA_TYPE_AUDIO:
      case AVMEDIA_TYPE_VIDEO: {
        if (!pkt && ist.DecoderDrained) break;
        AVFrame* frame = ist.Decoded.get();
        for (;;) {
          const int sent = ff::avcodec_send_packet(ist.Decoder, pkt);
          bool again = sent == AVERROR(EAGAIN);
          if (sent < 0 && !again && sent != AVERROR_EOF) return -1;
          for (;;) {
            const int rc = ff::avcodec_receive_frame(ist.Decoder, frame);
            if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF) break;
            if (rc < 0) return -1;
            HandleDecodedFrame(t, index, frame);
            ff::av_frame_unref(frame);
            if (StopRequested() && pkt) break;
          }
          if (!again) break;
        }
        if (!pkt) ist.DecoderDrained = true;
        break;
      }
      case AVMEDIA_TYPE_SUBTITLE: {
        if (!pkt) break;
        AVSubtitle subtitle{};
        int got = 0;
        if (ff::avcodec_decode_subtitle2(ist.Decoder, &subtitle, &got, pkt) < 0) return -1;
        if (got) {
          for (TOutputStreamEntry& ost : t.OutputStreams)
            if (ost.SourceIndex == index && ost.EncodingNeeded) SubtitleOutput(ost, ist, subtitle, pkt->pts);
          ff::avsubtitle_free(&subtitle);
        }
        break;
      }
      default: return -1;
    }
  } else if (pkt) {
    const AVCodecParameters* par = ist.Stream->codecpar;
    if (pkt->duration > 0)
      ist.NextPts += ff::av_rescale_q(pkt->duration, ist.Stream->time_base, kMicroseconds);
    else if (par->codec_type == AVMEDIA_TYPE_AUDIO && par->sample_rate > 0 && par->frame_size > 0)
      ist.NextPts += static_cast<int64_t>(AV_TIME_BASE) * par->frame_size / par->sample_rate;
    else if (par->codec_type == AVMEDIA_TYPE_VIDEO && ist.Stream->avg_frame_rate.num)
      ist.NextPts += ff::av_rescale_q(1, AVRational{ist.Stream->avg_frame_rate.den, ist.Stream->avg_frame_rate.num},
                                      kMicroseconds);
    EmulateRate(ist);
    if (StartTime == 0 || ist.Pts >= StartTime)
      for (TOutputStreamEntry& ost : t.OutputStreams)
        if (ost.SourceIndex == index && ost.StreamCopy) CopyPacket(t, ost, ist, pkt);
  }

  if (!pkt) {
    for (TOutputStreamEntry& ost : t.OutputStreams) {
      if (ost.SourceIndex != index || !ost.EncodingNeeded || !ost.EncoderOpen) continue;
      if (ost.Encoder->codec_type == AVMEDIA_TYPE_AUDIO) FlushAudio(t, ost);
      else if (ost.Encoder->codec_type == AVMEDIA_TYPE_VIDEO) {
        FinishVideo(t, ost);
        EncodeVideo(t, ost, nullptr);
      }
    }
  }
  return 0;
}

void TCustomFFmpeg::CopyPacket(TTranscodeTables& t, TOutputStreamEntry& ost, TInputStreamEntry& ist, AVPacket* pkt) {
  if (ost.FrameNumber == 0 && !(pkt->flags & AV_PKT_FLAG_KEY)) return;
  AVPacket* out = t.OutPacket.get();
  if (ff::av_packet_ref(out, pkt) < 0) return;
  const AVRational itb = ist.Stream->time_base, otb = ost.Stream->time_base;
  out->stream_index = ost.StreamIndex;
  out->pts = pkt->pts != AV_NOPTS_VALUE ? ff::av_rescale_q(pkt->pts, itb, otb) : AV_NOPTS_VALUE;
  out->dts = pkt->dts != AV_NOPTS_VALUE ? ff::av_rescale_q(pkt->dts, itb, otb) : ff::av_rescale_q(ist.Pts, kMicroseconds, otb);
  out->duration = ff::av_rescale_q(pkt->duration, itb, otb);
  if (ist.Stream->codecpar->codec_type == AVMEDIA_TYPE_AUDIO)
    AudioSize += pkt->size;
  else if (ist.Stream->codecpar->codec_type == AVMEDIA_TYPE_VIDEO) {
    VideoSize += pkt->size;
    ++ost.SyncOpts;
  }
  ost.Coded.KeyFrame = (pkt->flags & AV_PKT_FLAG_KEY) != 0;
  WriteFrame(OutputFiles[ost.FileIndex].get(), ost, out);
  ++ost.FrameNumber;
}

void TCustomFFmpeg::SubtitleOutput(TOutputStreamEntry& ost, TInputStreamEntry& ist, AVSubtitle& subtitle, int64_t pts) {
  if (pts == AV_NOPTS_VALUE) {
    Log(0, "Subtitle packets must have a pts");
    return;
  }
  const bool dvb = ost.Encoder->codec_id == AV_CODEC_ID_DVB_SUBTITLE;
  std::vector<uint8_t> buffer(65536);
  for (int pass = 0; pass < (dvb ? 2 : 1); ++pass) {
    if (pass == 1) subtitle.num_rects = 0;  // the second packet clears the picture
    const int size = ff::avcodec_encode_subtitle(ost.Encoder, buffer.data(), static_cast<int>(buffer.size()), &subtitle);
    if (size < 0) {
      Log(0, "Subtitle encoding failed");
      return;
    }
    AVPacketPtr out = MakePacket();
    if (ff::av_new_packet(out.get(), size) < 0) return;
    std::memcpy(out->data, buffer.data(), static_cast<size_t>(size));
    out->stream_index = ost.StreamIndex;
    out->pts = ff::av_rescale_q(pts, ist.Stream->time_base, ost.Stream->time_base);
    if (dvb) out->pts += ff::av_rescale_q(90 * static_cast<int64_t>(pass == 0 ? subtitle.start_display_time : subtitle.end_display_time),
                                          AVRational{1, 90000}, ost.Stream->time_base);
    else {
      out->duration = ff::av_rescale_q(subtitle.end_display_time - subtitle.start_display_time, AVRational{1, 1000},
                                       ost.Stream->time_base);
      out->pts += ff::av_rescale_q(subtitle.start_display_time, AVRational{1, 1000}, ost.Stream->time_base);
    }
    out->dts = out->pts;
    WriteFrame(OutputFiles[ost.FileIndex].get(), ost, out.get());
    ++ost.FrameNumber;
  }
}

void TCustomFFmpeg::WriteFrame(AVFormatContext* oc, TOutputStreamEntry& ost, AVPacket* pkt) {
  // Muxers refuse a decoding time that goes back (or, unless they allow
  // equal times, one that stays); such a packet (from a damaged input, or
  // audio whose source time stamps overlap) is nudged forward instead of
  // ending the task.
  if (!(oc->oformat->flags & AVFMT_NOTIMESTAMPS) && pkt->dts != AV_NOPTS_VALUE && ost.LastMuxDts != NO_TIMESTAMP) {
    const int64_t least = (oc->oformat->flags & AVFMT_TS_NONSTRICT) ? ost.LastMuxDts : ost.LastMuxDts + 1;
    if (pkt->dts < least) {
      pkt->dts = least;
      if (pkt->pts != AV_NOPTS_VALUE && pkt->pts < pkt->dts) pkt->pts = pkt->dts;
    }
  }
  if (pkt->dts != AV_NOPTS_VALUE) ost.LastMuxDts = pkt->dts;
  const int64_t end = pkt->pts != AV_NOPTS_VALUE ? pkt->pts + pkt->duration : pkt->dts;
  if (end != AV_NOPTS_VALUE && end > ost.CurrentPts) ost.CurrentPts = end;
  const int rc = ff::av_interleaved_write_frame(oc, pkt);
  if (rc < 0) throw FFMpegException(WriteErrorText("av_interleaved_write_frame()", rc));
}

}  // namespace vx
