// Folding 5.1 into stereo or mono: one rule for every encoder, so the level
// does not depend on the audio codec, and a loud source never clips.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "EngineTestSupport.h"

using namespace vx;
using namespace vx::test;

namespace {

// What the decoded first audio stream of a file holds: each channel's RMS
// over a window (seconds from the first decoded sample) and the largest
// sample anywhere (full scale 1).
struct TLevels {
  int Channels = 0;
  std::vector<double> Rms;
  double Peak = 0;
};

double SampleAt(const AVFrame* f, int channel, int index) {
  const auto format = static_cast<AVSampleFormat>(f->format);
  const bool planar = ff::av_sample_fmt_is_planar(format);
  const uint8_t* base = planar ? f->data[channel] : f->data[0];
  const int i = planar ? index : index * f->ch_layout.nb_channels + channel;
  switch (ff::av_get_packed_sample_fmt(format)) {
    case AV_SAMPLE_FMT_S16:
      return reinterpret_cast<const int16_t*>(base)[i] / 32768.0;
    case AV_SAMPLE_FMT_S32:
      return reinterpret_cast<const int32_t*>(base)[i] / 2147483648.0;
    case AV_SAMPLE_FMT_FLT:
      return reinterpret_cast<const float*>(base)[i];
    case AV_SAMPLE_FMT_DBL:
      return reinterpret_cast<const double*>(base)[i];
    default:
      return (base[i] - 128) / 128.0;
  }
}

TLevels MeasureLevels(const std::string& path, double from, double to) {
  TLevels levels;
  const InputContextPtr ic = OpenMediaFile(path);
  if (!ic) return levels;
  const int index = ff::av_find_best_stream(ic.get(), AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
  if (index < 0) return levels;
  const AVCodecParameters* par = ic->streams[index]->codecpar;
  AVCodecContextPtr dec(ff::avcodec_alloc_context3(ff::avcodec_find_decoder(par->codec_id)));
  ff::avcodec_parameters_to_context(dec.get(), par);
  dec->pkt_timebase = ic->streams[index]->time_base;
  if (ff::avcodec_open2(dec.get(), dec->codec, nullptr) < 0) return levels;
  std::vector<double> sums;
  int64_t position = 0, counted = 0;  // samples per channel
  AVPacketPtr pkt = MakePacket();
  AVFramePtr frame = MakeFrame();
  auto take = [&] {
    while (ff::avcodec_receive_frame(dec.get(), frame.get()) == 0) {
      const int channels = frame->ch_layout.nb_channels;
      if (levels.Channels == 0) {
        levels.Channels = channels;
        sums.assign(channels, 0.0);
      }
      for (int i = 0; i < frame->nb_samples; ++i, ++position) {
        const double t = static_cast<double>(position) / frame->sample_rate;
        const bool inWindow = t >= from && t < to;
        counted += inWindow;
        for (int ch = 0; ch < channels && ch < levels.Channels; ++ch) {
          const double v = SampleAt(frame.get(), ch, i);
          levels.Peak = std::max(levels.Peak, std::fabs(v));
          if (inWindow) sums[ch] += v * v;
        }
      }
      ff::av_frame_unref(frame.get());
    }
  };
  while (ff::av_read_frame(ic.get(), pkt.get()) >= 0) {
    if (pkt->stream_index == index && ff::avcodec_send_packet(dec.get(), pkt.get()) >= 0) take();
    ff::av_packet_unref(pkt.get());
  }
  ff::avcodec_send_packet(dec.get(), nullptr);
  take();
  for (const double sum : sums) levels.Rms.push_back(counted ? std::sqrt(sum / static_cast<double>(counted)) : 0.0);
  return levels;
}

double Decibels(double ratio) { return 20 * std::log10(ratio); }

}  // namespace

TEST(DownmixLevelTest, FiveOneComesOutAtOneLevelThroughEveryEncoderWithoutClipping) {
  // 2 s of 5.1 (front left, right, centre, LFE, surround left, right), each
  // channel its own tone, 0.6 down to 0.4 of full scale: summed as they
  // are, the channels of a mix reach past full scale.
  TestClipSpec spec;
  spec.formatName = "wav";
  spec.videoCodec.clear();
  spec.audioCodec = "pcm_s16le";
  spec.sampleRate = 48000;
  spec.channels = 6;
  spec.tonePerChannel = true;
  const std::string input = MadeClip("tones-5.1-48k-2s.wav", spec);

  // The rule for stereo: each side takes its front channel, the centre and
  // its surround channel at -3 dB (no LFE), all scaled by the largest sum of
  // coefficients so the mix stays within full scale. The tones are apart,
  // so their powers add up.
  const double g = M_SQRT1_2, scale = 1 + 2 * g;
  auto power = [](int channel, double gain) { return std::pow(gain * ChannelToneLevel(channel), 2) / 2; };
  const double stereo[2] = {std::sqrt(power(0, 1) + power(2, g) + power(4, g)) / scale,
                            std::sqrt(power(1, 1) + power(2, g) + power(5, g)) / scale};

  struct Case {
    const char* codec;
    const char* extension;
  };
  // Encoders fed integers (16-bit PCM, MP3, Opus) and floats (the rest).
  const Case cases[] = {{"pcm_s16le", "wav"}, {"pcm_f32le", "wav"}, {"aac", "m4a"}, {"libmp3lame", "mp3"},
                        {"libvorbis", "ogg"}, {"libopus", "opus"},  {"ac3", "ac3"}};
  for (const int channels : {2, 1}) {
    // The 16-bit PCM output is the reference: the mix rounded to 16 bits,
    // no codec in between.
    std::vector<double> reference;
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.codec) + ", " + std::to_string(channels) + " channels");
      const std::string output = OutputPath(std::string("downmix-") + c.codec + "." + c.extension);
      TTestTask task;
      ASSERT_EQ(
          RunConversion(task, input, output, {{"acodec", c.codec}, {"ac", std::to_string(channels)}, {"ab", "192000"}}),
          "");
      // The first and last quarter second hold the encoders' priming and
      // padding.
      const TLevels levels = MeasureLevels(output, 0.25, 1.75);
      ASSERT_EQ(levels.Channels, channels);
      EXPECT_LT(levels.Peak, 1.0);
      if (reference.empty()) {
        reference = levels.Rms;
        if (channels == 2) {
          for (int ch = 0; ch < 2; ++ch)
            EXPECT_NEAR(Decibels(reference[ch] / stereo[ch]), 0.0, 0.1) << "channel " << ch;
        }
        continue;
      }
      // Lossy codecs keep the level to a few tenths of a dB (MP3 loses
      // about 0.3 dB by itself, whatever the channels).
      for (int ch = 0; ch < channels; ++ch)
        EXPECT_NEAR(Decibels(levels.Rms[ch] / reference[ch]), 0.0, 0.5) << "channel " << ch;
    }
  }
}
