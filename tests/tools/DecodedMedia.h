// Decoding a conversion's output completely, to check what it holds, and
// converting a file with a profile's defaults through vexlune-batch; shared
// by the tool tests of real-world inputs.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <map>
#include <string>

#include "ToolRun.h"
#include "binding/CodecLibraries.h"
#include "binding/FFmpegPtr.h"
#include "profiles/BatchRules.h"
#include "profiles/Catalogue.h"

namespace vx::test {

// What a decoded stream holds: frames, where the first one starts and where
// the last one ends (seconds), and for video the picture size.
struct TDecodedStream {
  int Frames = 0;
  double First = 1e300, End = -1e300;
  int Width = 0, Height = 0;
  // Landmarks: the time of the brightest picture (flash) and the first audio
  // frame whose level rises above silence (beep).
  double BrightestAt = -1, BrightestLuma = -1;
  double LoudAt = -1;
  double Length() const { return Frames ? End - First : 0; }
};

struct TDecoded {
  bool Opened = false;
  TDecodedStream Video, Audio;
  // The picture period as the pictures' own times give it (containers that
  // store whole frame rates, RealMedia say, report a rounded one).
  double FramePeriod = 0;
  double FrameRate() const { return FramePeriod > 0 ? 1.0 / FramePeriod : 0; }
  // The video stream's average rate as the container and the probe see it.
  AVRational AverageRate{0, 1};
  // The decodable length of the video: its pictures at their average rate,
  // or the span of their times when that is longer (pictures the decoder
  // leaves out, or an average rate the container states wrongly).
  double DecodableLength() const {
    const AVRational r = AverageRate.num > 0 && AverageRate.den > 0 ? AverageRate : AVRational{0, 1};
    return std::max(r.num ? Video.Frames / av_q2d(r) : 0.0, Video.Length());
  }
};

inline double MeanLuma(const AVFrame* f) {
  double sum = 0;
  for (int y = 0; y < f->height; ++y)
    for (int x = 0; x < f->width; ++x) sum += f->data[0][static_cast<ptrdiff_t>(y) * f->linesize[0] + x];
  return f->width && f->height ? sum / (static_cast<double>(f->width) * f->height) : 0;
}

// The first sample of an audio frame whose level rises above 5 % of full
// scale, or -1 (planar or packed float/s16/s32 as the decoders give them).
inline int FirstLoudSample(const AVFrame* f) {
  const auto format = static_cast<AVSampleFormat>(f->format);
  const bool planar = ff::av_sample_fmt_is_planar(format);
  const int channels = f->ch_layout.nb_channels;
  const int planes = planar ? channels : 1;
  const int count = planar ? f->nb_samples : f->nb_samples * channels;
  int first = -1;
  for (int p = 0; p < planes; ++p)
    for (int i = 0; i < count; ++i) {
      double v = 0;
      switch (ff::av_get_packed_sample_fmt(format)) {
        case AV_SAMPLE_FMT_S16:
          v = reinterpret_cast<const int16_t*>(f->data[p])[i] / 32768.0;
          break;
        case AV_SAMPLE_FMT_S32:
          v = reinterpret_cast<const int32_t*>(f->data[p])[i] / 2147483648.0;
          break;
        case AV_SAMPLE_FMT_FLT:
          v = reinterpret_cast<const float*>(f->data[p])[i];
          break;
        case AV_SAMPLE_FMT_DBL:
          v = reinterpret_cast<const double*>(f->data[p])[i];
          break;
        default:
          v = (f->data[p][i] - 128) / 128.0;
          break;
      }
      const int sample = planar ? i : i / channels;
      if (std::fabs(v) > 0.05 && (first < 0 || sample < first)) first = sample;
    }
  return first;
}

// Decodes the first video and the first audio stream of a file completely.
inline TDecoded Decode(const std::string& path, bool landmarks = false) {
  LoadLibraries();
  TDecoded result;
  AVFormatContext* raw = nullptr;
  if (ff::avformat_open_input(&raw, path.c_str(), nullptr, nullptr) != 0) return result;
  InputContextPtr input(raw);
  if (ff::avformat_find_stream_info(input.get(), nullptr) < 0) return result;
  result.Opened = true;
  std::map<int, AVCodecContextPtr> decoders;
  std::map<int, TDecodedStream*> targets;
  for (AVMediaType type : {AVMEDIA_TYPE_VIDEO, AVMEDIA_TYPE_AUDIO}) {
    const int index = ff::av_find_best_stream(input.get(), type, -1, -1, nullptr, 0);
    if (index < 0) continue;
    AVStream* stream = input->streams[index];
    const AVCodec* codec = ff::avcodec_find_decoder(stream->codecpar->codec_id);
    if (!codec) continue;
    AVCodecContextPtr decoder(ff::avcodec_alloc_context3(codec));
    ff::avcodec_parameters_to_context(decoder.get(), stream->codecpar);
    decoder->pkt_timebase = stream->time_base;
    if (ff::avcodec_open2(decoder.get(), codec, nullptr) < 0) continue;
    decoders[index] = std::move(decoder);
    targets[index] = type == AVMEDIA_TYPE_VIDEO ? &result.Video : &result.Audio;
    if (type == AVMEDIA_TYPE_VIDEO)
      result.AverageRate = stream->avg_frame_rate.num ? stream->avg_frame_rate : stream->r_frame_rate;
  }
  AVPacketPtr packet = MakePacket();
  AVFramePtr frame = MakeFrame();
  auto take = [&](int index) {
    AVStream* stream = input->streams[index];
    TDecodedStream& s = *targets[index];
    while (ff::avcodec_receive_frame(decoders[index].get(), frame.get()) >= 0) {
      const double t = frame->best_effort_timestamp == AV_NOPTS_VALUE ?
                           (s.Frames ? s.End : 0) :
                           static_cast<double>(frame->best_effort_timestamp) * av_q2d(stream->time_base);
      double duration;
      if (stream->codecpar->codec_type == AVMEDIA_TYPE_AUDIO) {
        duration = static_cast<double>(frame->nb_samples) / frame->sample_rate;
        if (landmarks && s.LoudAt < 0)
          if (const int loud = FirstLoudSample(frame.get()); loud >= 0)
            s.LoudAt = t + static_cast<double>(loud) / frame->sample_rate;
      } else {
        duration = 0;  // the period, added when every picture is known
        s.Width = frame->width;
        s.Height = frame->height;
        if (landmarks) {
          const double luma = MeanLuma(frame.get());
          if (luma > s.BrightestLuma) {
            s.BrightestLuma = luma;
            s.BrightestAt = t;
          }
        }
      }
      ++s.Frames;
      s.First = std::min(s.First, t);
      s.End = std::max(s.End, t + duration);
      ff::av_frame_unref(frame.get());
    }
  };
  while (ff::av_read_frame(input.get(), packet.get()) >= 0) {
    const int index = packet->stream_index;
    if (decoders.count(index) && ff::avcodec_send_packet(decoders[index].get(), packet.get()) >= 0) take(index);
    ff::av_packet_unref(packet.get());
  }
  for (auto& [index, decoder] : decoders) {
    ff::avcodec_send_packet(decoder.get(), nullptr);
    take(index);
  }
  if (result.Video.Frames > 1) {
    result.FramePeriod = (result.Video.End - result.Video.First) / (result.Video.Frames - 1);
    result.Video.End += result.FramePeriod;
  }
  return result;
}

// Converts `source` with the profile's defaults; the output's path, or ""
// with the failure recorded.
inline std::string Convert(TOutputProfile profile, const std::string& source, const std::string& folderName) {
  const std::string out = FreshTestFolder("real-world", folderName);
  const TBatchToolRun run = RunBatchTool({"--format", std::string(ProfileText(profile)), "--out", out, source});
  EXPECT_EQ(run.Out, "row 1: Done\n") << ProfileText(profile) << "\n" << run.Errors;
  if (run.Out != "row 1: Done\n") return {};
  const std::string name = std::filesystem::path(source).stem().string() + OutputExtension(ProfileExtension(profile));
  return (std::filesystem::path(out) / name).string();
}

}  // namespace vx::test
