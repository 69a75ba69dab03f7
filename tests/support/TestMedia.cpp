/*
 * Generates synthetic media files for tests through the FFmpeg libraries and gives tests the paths
 * where media lives. WriteTestClip opens one encoder per requested stream with OpenEncoder and
 * interleaves pictures from FillPicture with sound from FillTone in presentation-time order. Both
 * streams pass through EncodeAndWrite and are then drained; when decoding times must step back,
 * RewriteStepBackTimes patches the finished file in place. TestClipPath builds a fixed set of
 * clips once under the test media folder, and the path helpers give each test its own output
 * folder or find shared media.
 */
#include "TestMedia.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <stdexcept>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "binding/CodecLibraries.h"
#include "binding/FFmpegPtr.h"
#include "binding/FormatText.h"

namespace vx::test {
namespace fs = std::filesystem;

namespace {

// Couples an opened encoder with its output stream; nextPts counts frames for video and samples
// for audio, so it is also the frame's pts in the encoder's time base.
struct Encoder {
  AVCodecContextPtr context;
  AVStream* stream = nullptr;
  int64_t nextPts = 0;  // in the encoder's time base
  bool done = false;
  // Decoding times that step back: the frame period in the stream's time
  // base (0: times as the encoder gives them) and the packets written.
  int64_t stepBackPeriod = 0;
  // Count of packets already written; EncodeAndWrite turns it into the written decoding time, so
  // it must rise by one per packet.
  int64_t packets = 0;
};

// Always returns false so that callers can write "return Fail(...)" and fail with a message in one
// step.
bool Fail(std::string& error, const std::string& what, int code) {
  error = what + ": " + AvErrorText(code);
  return false;
}

bool OpenEncoder(AVFormatContext* out, const std::string& name, Encoder& enc, const TestClipSpec& spec, bool video,
                 std::string& error) {
  const AVCodec* codec = ff::avcodec_find_encoder_by_name(name.c_str());
  if (!codec) {
    error = "no encoder " + name;
    return false;
  }
  // The context is owned by enc, so an early return here or later frees it with the Encoder.
  enc.context.reset(ff::avcodec_alloc_context3(codec));
  AVCodecContext* c = enc.context.get();
  if (video) {
    c->width = spec.width;
    c->height = spec.height;
    // The time base is one frame period (den/num), so nextPts counts frames; framerate is its
    // inverse.
    c->time_base = AVRational{spec.frameRateDen, spec.frameRateNum};
    c->framerate = AVRational{spec.frameRateNum, spec.frameRateDen};
    c->pix_fmt = spec.pixelFormat.empty() ? AV_PIX_FMT_YUV420P : ff::av_get_pix_fmt(spec.pixelFormat.c_str());
    // When the requested or default format is not in the codec's list, the codec's first format is
    // used; the picture frame later takes context->pix_fmt, so fills see the real format.
    if (codec->pix_fmts) {
      bool found = false;
      for (const AVPixelFormat* p = codec->pix_fmts; *p != AV_PIX_FMT_NONE; ++p) found |= *p == c->pix_fmt;
      if (!found) c->pix_fmt = codec->pix_fmts[0];
    }
    c->gop_size = 12;
    c->bit_rate = 600000;
    if (spec.sampleAspectNum > 0) c->sample_aspect_ratio = AVRational{spec.sampleAspectNum, spec.sampleAspectDen};
    if (spec.interlaced) {
      c->flags |= AV_CODEC_FLAG_INTERLACED_DCT | AV_CODEC_FLAG_INTERLACED_ME;
      c->field_order = AV_FIELD_TT;
    }
    // These lookups return a negative value for an empty or unknown name, so each colour field
    // keeps the codec default unless the spec names it.
    if (const int v = ff::av_color_primaries_from_name(spec.colorPrimaries.c_str()); v >= 0)
      c->color_primaries = static_cast<AVColorPrimaries>(v);
    if (const int v = ff::av_color_transfer_from_name(spec.colorTransfer.c_str()); v >= 0)
      c->color_trc = static_cast<AVColorTransferCharacteristic>(v);
    if (const int v = ff::av_color_space_from_name(spec.colorSpace.c_str()); v >= 0)
      c->colorspace = static_cast<AVColorSpace>(v);
    // Limited range is set only when a transfer name is given, so default clips carry no range
    // tag.
    if (!spec.colorTransfer.empty()) c->color_range = AVCOL_RANGE_MPEG;
    if (spec.decodingTimesStepBack) {
      // Reordered pictures, each large enough to start a packet of its own
      // (and so to carry its own times).
      c->max_b_frames = 2;
      c->bit_rate = 8000000;
    }
  } else {
    c->sample_rate = spec.sampleRate;
    ff::av_channel_layout_default(&c->ch_layout, spec.channels);
    // Takes the codec's first sample format, then switches to S16 when the codec lists it; a codec
    // without a list gets S16.
    c->sample_fmt = codec->sample_fmts ? codec->sample_fmts[0] : AV_SAMPLE_FMT_S16;
    if (codec->sample_fmts) {
      for (const AVSampleFormat* f = codec->sample_fmts; *f != AV_SAMPLE_FMT_NONE; ++f)
        if (*f == AV_SAMPLE_FMT_S16) c->sample_fmt = *f;
    }
    c->bit_rate = spec.channels > 1 ? 128000 : 64000;
    // One tick per sample, so audio nextPts counts samples.
    c->time_base = AVRational{1, spec.sampleRate};
  }
  // Containers that want codec headers out of band need the encoder to produce them as extradata;
  // this must be set before avcodec_open2.
  if (out->oformat->flags & AVFMT_GLOBALHEADER) c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  AVDictionary* options = nullptr;
  if (video)
    for (const auto& [key, value] : spec.videoOptions) ff::av_dict_set(&options, key.c_str(), value.c_str(), 0);
  // Options apply only to video; entries the encoder does not use stay in the dictionary, which is
  // freed here either way.
  int rc = ff::avcodec_open2(c, codec, &options);
  ff::av_dict_free(&options);
  if (rc < 0) return Fail(error, "open encoder " + name, rc);
  enc.stream = ff::avformat_new_stream(out, nullptr);
  // Runs after avcodec_open2 so the stream gets what opening produced, such as extradata.
  rc = ff::avcodec_parameters_from_context(enc.stream->codecpar, c);
  if (rc < 0) return Fail(error, "stream parameters", rc);
  if (video) enc.stream->sample_aspect_ratio = c->sample_aspect_ratio;
  // Attaches mastering-display and light-level side data to the stream with fixed values; they are
  // written only when the spec asks for HDR records.
  if (video && spec.hdrMetadata) {
    auto* display = reinterpret_cast<AVMasteringDisplayMetadata*>(ff::av_stream_new_side_data(
        enc.stream, AV_PKT_DATA_MASTERING_DISPLAY_METADATA, sizeof(AVMasteringDisplayMetadata)));
    auto* light = reinterpret_cast<AVContentLightMetadata*>(
        ff::av_stream_new_side_data(enc.stream, AV_PKT_DATA_CONTENT_LIGHT_LEVEL, sizeof(AVContentLightMetadata)));
    if (!display || !light) return Fail(error, "HDR records", AVERROR(ENOMEM));
    *display = AVMasteringDisplayMetadata{};
    const AVRational primaries[3][2] = {
        {{708, 1000}, {292, 1000}}, {{170, 1000}, {797, 1000}}, {{131, 1000}, {46, 1000}}};
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 2; ++j) display->display_primaries[i][j] = primaries[i][j];
    display->white_point[0] = AVRational{3127, 10000};
    display->white_point[1] = AVRational{3290, 10000};
    display->min_luminance = AVRational{5, 1000};
    display->max_luminance = AVRational{1000, 1};
    display->has_primaries = display->has_luminance = 1;
    light->MaxCLL = 1000;
    light->MaxFALL = 400;
  }
  // Only a request: avformat_write_header may replace it, which is why WriteTestClip rescales
  // after the header.
  enc.stream->time_base = c->time_base;
  if (video && (spec.displayRotation != 0 || spec.displayHFlip)) {
    auto* matrix = reinterpret_cast<int32_t*>(
        ff::av_stream_new_side_data(enc.stream, AV_PKT_DATA_DISPLAYMATRIX, 9 * sizeof(int32_t)));
    if (!matrix) return Fail(error, "display matrix", AVERROR(ENOMEM));
    ff::av_display_rotation_set(matrix, spec.displayRotation);
    if (spec.displayHFlip) ff::av_display_matrix_flip(matrix, 1, 0);
  }
  return true;
}

// Half-open window [start, start + seconds); a length of zero or less disables the gap.
bool InGap(double t, double start, double seconds) { return seconds > 0 && t >= start && t < start + seconds; }

// Fills every plane of a picture that is not yuv420p row by row with one
// value per row (the stripes, or a row gradient).
void FillOtherFormat(AVFrame* f, const TestClipSpec& spec, int64_t index) {
  // Two paths: planar YUV deeper than 8 bits gets a 16-bit luma ramp, and every other format gets
  // one byte value per row in each plane.
  const auto format = static_cast<AVPixelFormat>(f->format);
  const AVPixFmtDescriptor* desc = ff::av_pix_fmt_desc_get(format);
  if (desc->comp[0].depth > 8 && desc->comp[0].depth <= 16 && !(desc->flags & AV_PIX_FMT_FLAG_RGB) &&
      (desc->flags & AV_PIX_FMT_FLAG_PLANAR)) {
    // Deep YUV: a luma ramp over the legal range, neutral chroma.
    const int shift = desc->comp[0].depth - 8;
    for (int p = 0; p < 3 && f->data[p]; ++p) {
      const int rows = p ? AV_CEIL_RSHIFT(f->height, desc->log2_chroma_h) : f->height;
      const int columns = p ? AV_CEIL_RSHIFT(f->width, desc->log2_chroma_w) : f->width;
      for (int y = 0; y < rows; ++y) {
        // Luma runs from 16<<shift on the top row to 235<<shift on the bottom; for 10 bits (shift
        // 2) and 480 rows, row 0 is 64 and row 479 is 64 + 876 = 940, and chroma is 512. The
        // max(1, ...) avoids dividing by zero on a one-row plane.
        const int value = p ? 128 << shift : (16 << shift) + (219 << shift) * y / std::max(1, rows - 1);
        auto* row = reinterpret_cast<uint16_t*>(f->data[p] + static_cast<ptrdiff_t>(y) * f->linesize[p]);
        std::fill(row, row + columns, static_cast<uint16_t>(value));
      }
    }
    return;
  }
  for (int p = 0; p < 4 && f->data[p]; ++p) {
    // Planes 1 and 2 are the sub-sampled ones; plane 0 and a fourth plane use the full height.
    const int rows = (p == 1 || p == 2) ? AV_CEIL_RSHIFT(f->height, desc->log2_chroma_h) : f->height;
    // Bytes for the visible width of this plane, not the padded linesize, so padding is left
    // alone.
    const int bytes = ff::av_image_get_linesize(format, f->width, p);
    for (int y = 0; y < rows; ++y) {
      const bool stripes = spec.pattern == TestClipSpec::Pattern::LineStripes;
      const bool motion = spec.pattern == TestClipSpec::Pattern::FieldMotion;
      const int value = stripes ? (y % 2 ? 200 : 40) :
                        motion  ? ((y + index) % 2 ? 200 : 40) :
                                  static_cast<int>((y + index * 3) & 0xFF);
      std::memset(f->data[p] + static_cast<ptrdiff_t>(y) * f->linesize[p], value, static_cast<size_t>(bytes));
    }
  }
}

// Black, or white for the flash picture; luma and chroma at their neutral
// levels, whatever the planar YUV format's sub-sampling.
void FillFlash(AVFrame* f, bool white) {
  // Writes one 8-bit byte per sample, so it fits 8-bit planar YUV; widths and heights round up for
  // odd sizes.
  const AVPixFmtDescriptor* desc = ff::av_pix_fmt_desc_get(static_cast<AVPixelFormat>(f->format));
  for (int p = 0; p < 3 && f->data[p]; ++p) {
    const int rows = p ? AV_CEIL_RSHIFT(f->height, desc->log2_chroma_h) : f->height;
    const int bytes = p ? AV_CEIL_RSHIFT(f->width, desc->log2_chroma_w) : f->width;
    const int value = p ? 128 : (white ? 235 : 16);
    for (int y = 0; y < rows; ++y)
      std::memset(f->data[p] + static_cast<ptrdiff_t>(y) * f->linesize[p], value, static_cast<size_t>(bytes));
  }
}

void FillPicture(AVFrame* f, const TestClipSpec& spec, int64_t index) {
  // A flash clip ignores the pattern: every frame is black except the one whose index is nearest
  // flashAt, e.g. flashAt 1.0 at 25 fps gives period 0.04 and frame 25 white.
  if (spec.flashAt >= 0) {
    const double period = static_cast<double>(spec.frameRateDen) / spec.frameRateNum;
    return FillFlash(f, std::llround(spec.flashAt / period) == index);
  }
  // Everything below writes 4:2:0 8-bit planes directly, so any other format goes to
  // FillOtherFormat.
  if (f->format != AV_PIX_FMT_YUV420P) return FillOtherFormat(f, spec, index);
  if (spec.pattern == TestClipSpec::Pattern::Grain) {
    // The seed depends only on the frame index, so each frame's grain is the same on every run yet
    // differs from frame to frame.
    std::uint32_t seed = static_cast<std::uint32_t>(index) * 2654435761u + 12345u;
    for (int y = 0; y < f->height; ++y)
      for (int x = 0; x < f->width; ++x) {
        seed = seed * 1664525u + 1013904223u;
        // Takes the top byte of a linear congruential step: grain spans -24..23, added to a
        // half-strength moving gradient and clamped to 16..235.
        const int grain = static_cast<int>((seed >> 24) % 48) - 24;
        f->data[0][y * f->linesize[0] + x] = static_cast<uint8_t>(
            std::clamp(static_cast<int>(static_cast<uint8_t>(x + y + index * 3)) / 2 + 64 + grain, 16, 235));
      }
    // Chroma planes in 4:2:0 are half size rounded up, e.g. 321 wide gives 161 columns.
    for (int y = 0; y < (f->height + 1) / 2; ++y)
      for (int x = 0; x < (f->width + 1) / 2; ++x) {
        f->data[1][y * f->linesize[1] + x] = static_cast<uint8_t>(128 + (y + index) % 32);
        f->data[2][y * f->linesize[2] + x] = static_cast<uint8_t>(112 + (x + index * 2) % 32);
      }
    return;
  }
  if (spec.pattern != TestClipSpec::Pattern::Gradient) {
    for (int y = 0; y < f->height; ++y) {
      uint8_t* row = f->data[0] + y * f->linesize[0];
      switch (spec.pattern) {
        case TestClipSpec::Pattern::LineStripes:
          std::memset(row, y % 2 ? 200 : 40, f->width);
          break;
        case TestClipSpec::Pattern::FieldMotion:
          std::memset(row, (y + index) % 2 ? 200 : 40, f->width);
          break;
        case TestClipSpec::Pattern::MovingFields:
        case TestClipSpec::Pattern::MovingBars: {
          const bool fields = spec.pattern == TestClipSpec::Pattern::MovingFields;
          // Bars move 10 pixels per frame; for MovingFields the odd rows sit 5 pixels further,
          // e.g. frame 1 shifts even rows 10 and odd rows 15, so the two fields disagree.
          const int shift = static_cast<int>((index * 2 + (fields ? y % 2 : 0)) * 5);
          // Bars are 16 pixels wide; adding width before subtracting shift % width keeps the sum
          // non-negative.
          for (int x = 0; x < f->width; ++x) row[x] = ((x + f->width - shift % f->width) / 16) % 2 ? 220 : 40;
          break;
        }
        default:
          // Any other pattern: a dark picture with a bright block over the top-left quarter of the
          // width and height.
          std::memset(row, 40, f->width);
          if (y < f->height / 4) std::memset(row, 220, f->width / 4);
          break;
      }
    }
    for (int y = 0; y < (f->height + 1) / 2; ++y) {
      std::memset(f->data[1] + y * f->linesize[1], 128, (f->width + 1) / 2);
      std::memset(f->data[2] + y * f->linesize[2], 128, (f->width + 1) / 2);
    }
    return;
  }
  for (int y = 0; y < f->height; ++y)
    for (int x = 0; x < f->width; ++x) f->data[0][y * f->linesize[0] + x] = static_cast<uint8_t>(x + y + index * 3);
  for (int y = 0; y < (f->height + 1) / 2; ++y)
    for (int x = 0; x < (f->width + 1) / 2; ++x) {
      f->data[1][y * f->linesize[1] + x] = static_cast<uint8_t>(128 + y + index * 2);
      f->data[2][y * f->linesize[2] + x] = static_cast<uint8_t>(64 + x + index * 5);
    }
}

// A speech-like sample at t seconds: voiced bursts and pauses, laid out
// from a fixed pseudo-random sequence so that every run makes the same one.
double SpeechLikeSample(double t, int channel) {
  constexpr double kSlot = 0.8;  // each slot: a burst, then a pause
  // Each 0.8 s slot seeds its own sequence from its index, so any sample can be computed alone
  // without state, and every run gives the same sound.
  const auto slot = static_cast<uint32_t>(t / kSlot);
  uint32_t seed = slot * 2654435761u + 12345u;
  const auto next = [&seed] {
    seed = seed * 1664525u + 1013904223u;
    // The top 24 bits over 2^24, a value in [0, 1).
    return static_cast<double>(seed >> 8) / 16777216.0;
  };
  // Bursts last 0.15 to 0.6 s of the slot, levels range 0.35 to 1.0 and pitch 110 to 190 Hz; the
  // draw order fixes which number goes where.
  const double burst = 0.15 + 0.45 * next();
  const double level = 0.35 + 0.65 * next();
  const double pitch = 110 + 80 * next();
  const double within = t - slot * kSlot;
  if (within >= burst) return 0.0;
  // Smooth edges (20 ms), a pitch that glides down over the burst.
  const double edge = std::min({1.0, within / 0.02, (burst - within) / 0.02});
  // Pitch falls linearly to 85% of its start by the burst's end.
  const double f0 = pitch * (1.0 - 0.15 * within / burst);
  double v = 0;
  // Six harmonics weighted 1/h^2; the per-channel phase offset keeps the channels from being
  // identical.
  for (int h = 1; h <= 6; ++h) v += std::sin(2 * M_PI * f0 * h * within + channel * 0.3 * h) / (h * h);
  return 0.5 * level * edge * v;
}

// A music-like sample: a chord (A minor over four octaves) whose tones
// swell at their own slow rates, over soft noise.
double MusicLikeSample(int64_t index, double t, int channel) {
  static constexpr double kChord[] = {110.0, 261.63, 329.63, 440.0};
  double v = 0;
  for (int i = 0; i < 4; ++i) {
    // Each tone swells between 0.2 and 1.0 at 0.13 to 0.34 Hz; the 0.2% per-channel detune makes
    // channels differ.
    const double swell = 0.6 + 0.4 * std::sin(2 * M_PI * (0.13 + 0.07 * i) * t + i + channel);
    v += 0.12 * swell * std::sin(2 * M_PI * kChord[i] * (1 + 0.002 * channel) * t);
  }
  // A hash of the sample index and channel, not a running generator, so the noise is the same for
  // any slice of samples.
  uint32_t seed = static_cast<uint32_t>(index) * 2246822519u + static_cast<uint32_t>(channel) * 3266489917u;
  seed ^= seed >> 15;
  seed *= 2654435761u;
  seed ^= seed >> 13;
  // 24 bits over 2^23, less 1, gives noise in [-1, 1).
  const double noise = static_cast<double>(seed & 0xFFFFFF) / 8388608.0 - 1.0;
  return v + 0.02 * noise;
}

// A click of 1 ms at 4 kHz at the start of every second, four times the
// music-like sound's typical peak.
double ClickSample(double t) {
  const double within = t - std::floor(t);
  // 4 kHz for 1 ms is four whole cycles at amplitude 2.
  return within < 0.001 ? 2.0 * std::sin(2 * M_PI * 4000.0 * within) : 0.0;
}

void FillTone(AVFrame* f, int64_t firstSample, const TestClipSpec& spec) {
  const int rate = spec.sampleRate;
  const double beepAt = spec.beepAt;
  const bool tonePerChannel = spec.tonePerChannel;
  // Decibels to a linear factor: +6 dB gives about 2.0 and -20 dB gives 0.1.
  const double gain = std::pow(10.0, spec.soundGainDb / 20.0);
  const int channels = f->ch_layout.nb_channels;
  const auto format = static_cast<AVSampleFormat>(f->format);
  const bool planar = ff::av_sample_fmt_is_planar(format);
  for (int i = 0; i < f->nb_samples; ++i) {
    const double t = static_cast<double>(firstSample + i) / rate;
    // With beepAt set, the plain tone sounds only for 100 ms from beepAt; the other sounds ignore
    // it.
    const bool silent = beepAt >= 0 && (t < beepAt || t >= beepAt + 0.1);
    for (int ch = 0; ch < channels; ++ch) {
      double v = 0.0;
      // Order of precedence: a named sound first, then per-channel tones, then the 440 Hz tone;
      // only the named sounds use the gain, and they are clamped to [-1, 1].
      if (spec.sound == TestClipSpec::Sound::Speech)
        v = std::clamp(gain * SpeechLikeSample(t, ch), -1.0, 1.0);
      else if (spec.sound == TestClipSpec::Sound::Music)
        v = std::clamp(gain * MusicLikeSample(firstSample + i, t, ch), -1.0, 1.0);
      else if (spec.sound == TestClipSpec::Sound::MusicWithClicks)
        v = std::clamp(gain * (MusicLikeSample(firstSample + i, t, ch) + ClickSample(t)), -1.0, 1.0);
      else if (tonePerChannel)
        v = ChannelToneLevel(ch) * std::sin(2 * M_PI * ChannelToneHz(ch) * t);
      else if (!silent)
        v = 0.4 * std::sin(2 * M_PI * 440.0 * t);
      // Planar formats keep each channel in its own plane at index i; packed ones interleave, so
      // sample i of channel ch sits at i * channels + ch.
      uint8_t* base = planar ? f->data[ch] : f->data[0];
      const int index = planar ? i : i * channels + ch;
      // Mapping a planar format to its packed twin lets one switch handle both layouts.
      switch (ff::av_get_packed_sample_fmt(format)) {
        case AV_SAMPLE_FMT_S16:
          reinterpret_cast<int16_t*>(base)[index] = static_cast<int16_t>(v * 32767);
          break;
        case AV_SAMPLE_FMT_S32:
          reinterpret_cast<int32_t*>(base)[index] = static_cast<int32_t>(v * 2147483647.0);
          break;
        case AV_SAMPLE_FMT_FLT:
          reinterpret_cast<float*>(base)[index] = static_cast<float>(v);
          break;
        case AV_SAMPLE_FMT_DBL:
          reinterpret_cast<double*>(base)[index] = v;
          break;
        default:
          // The remaining format is treated as unsigned 8-bit, centred on 128.
          base[index] = static_cast<uint8_t>(128 + v * 127);
          break;
      }
    }
  }
}

// Sends one frame (or the drain request when frame is null) and writes what
// the encoder gives back.
bool EncodeAndWrite(AVFormatContext* out, Encoder& enc, AVFrame* frame, AVPacket* pkt, std::string& error) {
  int rc = ff::avcodec_send_frame(enc.context.get(), frame);
  if (rc < 0) return Fail(error, "encode", rc);
  for (;;) {
    rc = ff::avcodec_receive_packet(enc.context.get(), pkt);
    // EAGAIN means the encoder needs more input; EOF only comes after a drain and marks the
    // encoder done.
    if (rc == AVERROR(EAGAIN)) return true;
    if (rc == AVERROR_EOF) {
      enc.done = true;
      return true;
    }
    if (rc < 0) return Fail(error, "encode", rc);
    // The encoder counts in its own time base; the muxer expects the stream's, which may differ
    // after the header.
    ff::av_packet_rescale_ts(pkt, enc.context->time_base, enc.stream->time_base);
    pkt->stream_index = enc.stream->index;
    if (enc.stepBackPeriod) {
      // Written so that every packet carries both times, which
      // RewriteStepBackTimes turns into the muxer's quirk afterwards.
      pkt->pts += 10 * enc.stepBackPeriod;
      pkt->dts = enc.packets * enc.stepBackPeriod;
    }
    ++enc.packets;
    rc = ff::av_interleaved_write_frame(out, pkt);
    if (rc < 0) return Fail(error, "write", rc);
  }
}

int64_t ReadTime(const uint8_t* b) {
  // Reassembles a 33-bit value from five bytes: 3 bits from byte 0, 8, 7, 8 and 7 from the rest,
  // skipping the low bit of bytes 0, 2 and 4.
  return static_cast<int64_t>((b[0] >> 1) & 7) << 30 | static_cast<int64_t>(b[1]) << 22 |
         static_cast<int64_t>(b[2] >> 1) << 15 | static_cast<int64_t>(b[3]) << 7 | (b[4] >> 1);
}

void WriteTime(uint8_t* b, int64_t v) {
  // The inverse of ReadTime: it keeps the top four bits of byte 0 and sets the low bit of bytes 0,
  // 2 and 4 to 1, so the header's size and flags stay unchanged.
  b[0] = static_cast<uint8_t>((b[0] & 0xF0) | ((v >> 30) & 7) << 1 | 1);
  b[1] = static_cast<uint8_t>(v >> 22);
  b[2] = static_cast<uint8_t>(((v >> 15) & 0x7F) << 1 | 1);
  b[3] = static_cast<uint8_t>(v >> 7);
  b[4] = static_cast<uint8_t>((v & 0x7F) << 1 | 1);
}

// Walks an MPEG-2 program stream and gives every video packet header that
// holds both times (written as pts = true pts + 10 periods, dts = packet
// index x period) the regular presentation time of its place in decoding
// order and a decoding time of its true presentation time less 3 periods,
// which steps back after every reordered picture.
bool RewriteStepBackTimes(const std::string& path, int64_t period, std::string& error) {
  std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
  // Reads the whole file; the rewrite keeps every byte count the same, so writing it back from
  // offset 0 replaces the file without moving anything.
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(file)), {});
  size_t i = 0;
  while (i + 6 <= bytes.size()) {
    if (bytes[i] != 0 || bytes[i + 1] != 0 || bytes[i + 2] != 1) {
      error = "not a program stream at byte " + std::to_string(i);
      return false;
    }
    const uint8_t id = bytes[i + 3];
    // This id ends the walk; a pack header of this other id is 14 bytes plus the count in the low
    // three bits of byte 13.
    if (id == 0xB9) break;
    if (id == 0xBA) {
      if (i + 14 > bytes.size()) break;
      i += 14 + (bytes[i + 13] & 7);
      continue;
    }
    const size_t length = static_cast<size_t>(bytes[i + 4]) << 8 | bytes[i + 5];
    // Only video packets whose two flag bits show both times, and only when those ten time bytes
    // lie inside the file.
    if (id >= 0xE0 && id <= 0xEF && i + 19 <= bytes.size() && (bytes[i + 7] & 0xC0) == 0xC0) {
      const int64_t pts = ReadTime(&bytes[i + 9]);
      const int64_t dts = ReadTime(&bytes[i + 14]);
      WriteTime(&bytes[i + 9], dts);
      // Example: a packet written with pts 14P at index 2 had true pts 4P; it now gets pts 2P and
      // dts 14P - 13P = P.
      WriteTime(&bytes[i + 14], pts - 13 * period);
    }
    // Every other packet is skipped by its 16-bit length field.
    i += 6 + length;
  }
  file.seekp(0);
  file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(file);
}

bool EnsureLibraries(std::string& error) {
  if (LoadCodecLibraries("", true)) return true;
  error = CodecLibrariesError();
  return false;
}

}  // namespace

// Frequencies apart from one another and from each other's harmonics, so
// that the channels' peaks meet now and then without staying in step.
double ChannelToneHz(int channel) {
  static constexpr double kHz[] = {311, 419, 523, 613, 727, 839, 947, 1051};
  // The & 7 wraps channels past eight onto the same eight frequencies.
  return kHz[channel & 7];
}

// Levels fall from 0.6 on channel 0 to 0.32 on channel 7, so the channels can be told apart by
// level too.
double ChannelToneLevel(int channel) { return 0.6 - 0.04 * (channel & 7); }

bool WriteTestClip(const TestClipSpec& spec, const std::string& path, std::string& error) {
  if (!EnsureLibraries(error)) return false;
  AVFormatContext* raw = nullptr;
  int rc = ff::avformat_alloc_output_context2(
      &raw, nullptr, spec.formatName.empty() ? nullptr : spec.formatName.c_str(), path.c_str());
  if (rc < 0 || !raw) return Fail(error, "output format for " + path, rc);
  OutputContextPtr out(raw);

  Encoder video, audio;
  const bool hasVideo = !spec.videoCodec.empty();
  const bool hasAudio = !spec.audioCodec.empty();
  // Video is opened before audio, so the video stream, when present, is stream 0.
  if (hasVideo && !OpenEncoder(out.get(), spec.videoCodec, video, spec, true, error)) return false;
  if (hasAudio && !OpenEncoder(out.get(), spec.audioCodec, audio, spec, false, error)) return false;

  for (const auto& [key, value] : spec.metadata) ff::av_dict_set(&out->metadata, key.c_str(), value.c_str(), 0);
  rc = ff::avio_open(&out->pb, path.c_str(), AVIO_FLAG_WRITE);
  if (rc < 0) return Fail(error, "open " + path, rc);
  rc = ff::avformat_write_header(out.get(), nullptr);
  if (rc < 0) return Fail(error, "header", rc);
  // Computed after the header because writing it may change the stream's time base; the value is
  // one frame period in the stream's ticks.
  if (hasVideo && spec.decodingTimesStepBack)
    video.stepBackPeriod = ff::av_rescale_q(1, video.context->time_base, video.stream->time_base);

  AVPacketPtr pkt = MakePacket();
  AVFramePtr picture = MakeFrame();
  AVFramePtr samples = MakeFrame();
  if (hasVideo) {
    picture->format = video.context->pix_fmt;
    picture->width = spec.width;
    picture->height = spec.height;
    ff::av_frame_get_buffer(picture.get(), 0);
  }
  // When a codec reports no fixed frame size, 1024 samples per frame are used.
  int audioFrameSize = 1152;
  if (hasAudio) {
    audioFrameSize = audio.context->frame_size > 0 ? audio.context->frame_size : 1024;
    samples->format = audio.context->sample_fmt;
    samples->sample_rate = spec.sampleRate;
    samples->nb_samples = audioFrameSize;
    ff::av_channel_layout_copy(&samples->ch_layout, &audio.context->ch_layout);
    ff::av_frame_get_buffer(samples.get(), 0);
  }

  const int64_t videoFrames =
      hasVideo ? static_cast<int64_t>(std::llround(spec.seconds * spec.frameRateNum / spec.frameRateDen)) : 0;
  const int64_t audioStart = static_cast<int64_t>(std::llround(spec.audioDelaySeconds * spec.sampleRate));
  const int64_t audioEnd = static_cast<int64_t>(std::llround(spec.seconds * spec.sampleRate));
  bool videoLeft = hasVideo, audioLeft = hasAudio;
  if (hasAudio) audio.nextPts = audioStart;
  // The delay moves the first frame's index; the end is still spec.seconds, so a delay shortens
  // the stream rather than extending it.
  if (hasVideo) video.nextPts = std::llround(spec.videoDelaySeconds * spec.frameRateNum / spec.frameRateDen);
  while (videoLeft || audioLeft) {
    const double videoTime =
        videoLeft ? static_cast<double>(video.nextPts) * spec.frameRateDen / spec.frameRateNum : 1e300;
    const double audioTime = audioLeft ? static_cast<double>(audio.nextPts) / spec.sampleRate : 1e300;
    if (videoTime <= audioTime) {
      // A picture inside the gap is not encoded, but nextPts still advances, so the stream's
      // timestamps jump over the gap.
      if (!InGap(videoTime, spec.videoGapStart, spec.videoGapSeconds)) {
        // The encoder may still hold a reference to the previous buffer; making it writable first
        // keeps that frame's data intact.
        ff::av_frame_make_writable(picture.get());
        FillPicture(picture.get(), spec, video.nextPts);
        picture->pts = video.nextPts;
        picture->interlaced_frame = spec.interlaced;
        picture->top_field_first = spec.interlaced;
        if (spec.sampleAspectNum > 0)
          picture->sample_aspect_ratio = AVRational{spec.sampleAspectNum, spec.sampleAspectDen};
        if (!EncodeAndWrite(out.get(), video, picture.get(), pkt.get(), error)) return false;
      }
      // The index advances after the fill, so FillPicture sees the same index as the pts.
      ++video.nextPts;
      videoLeft = video.nextPts < videoFrames;
    } else {
      if (!InGap(audioTime, spec.audioGapStart, spec.audioGapSeconds)) {
        ff::av_frame_make_writable(samples.get());
        FillTone(samples.get(), audio.nextPts, spec);
        samples->pts = audio.nextPts;
        if (!EncodeAndWrite(out.get(), audio, samples.get(), pkt.get(), error)) return false;
      }
      // A whole frame is always sent, so the last frame may run past spec.seconds by up to one
      // frame of samples.
      audio.nextPts += audioFrameSize;
      audioLeft = audio.nextPts < audioEnd;
    }
  }
  // Drains each encoder with a null frame so buffered and reordered pictures reach the file before
  // the trailer.
  if (hasVideo && !EncodeAndWrite(out.get(), video, nullptr, pkt.get(), error)) return false;
  if (hasAudio && !EncodeAndWrite(out.get(), audio, nullptr, pkt.get(), error)) return false;
  rc = ff::av_write_trailer(out.get());
  if (rc < 0) return Fail(error, "trailer", rc);
  if (video.stepBackPeriod) {
    const int64_t period = video.stepBackPeriod;
    // The rewrite opens the file on its own, so the muxer's handle must be released and its data
    // written first.
    out.reset();  // closes the file
    return RewriteStepBackTimes(path, period, error);
  }
  return true;
}

void LoadLibraries() {
  std::string error;
  if (!EnsureLibraries(error)) throw std::runtime_error(error);
}

std::string TestOutputDir() {
  // The folder is created on each call, so callers never find it missing.
  const fs::path dir = fs::path(VEXLUNE_TEST_MEDIA_DIR) / "out";
  fs::create_directories(dir);
  return dir.string();
}

std::string TestOutputPath(const std::string& area, const std::string& name) {
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  // Outside a running test, the process id keeps output from separate processes apart.
  const std::string test =
      info ? std::string(info->test_suite_name()) + "." + info->name() : "pid-" + std::to_string(::getpid());
  const fs::path path = fs::path(TestOutputDir()) / area / test / name;
  fs::create_directories(path.parent_path());
  // Removes any file left by an earlier run, so a test never reads stale output as its own.
  fs::remove(path);
  return path.string();
}

bool SharedMediaRequired() {
  const char* ci = std::getenv("CI");
  // Only the exact value "true" counts; any other value or none means missing media is skipped.
  return ci != nullptr && std::string_view(ci) == "true";
}

std::string SharedMediaPath(const std::string& name) {
  const fs::path path = fs::path(VEXLUNE_SHARED_MEDIA_DIR) / name;
  if (fs::exists(path)) return path.string();
  // Under CI a missing file is a non-fatal failure; otherwise a notice is printed. Either way the
  // empty return tells the caller to skip.
  if (SharedMediaRequired())
    ADD_FAILURE() << "shared media file " << path.string()
                  << " is absent; a CI run (CI=true) needs the shared media folder beside the clone";
  else
    std::cout << "[ MISSING  ] shared media file " << path.string() << " (case skipped)" << std::endl;
  return {};
}

std::string TestClipPath(TestClip clip) {
  std::string error;
  if (!EnsureLibraries(error)) throw std::runtime_error(error);
  const fs::path dir(VEXLUNE_TEST_MEDIA_DIR);
  fs::create_directories(dir);
  // Starts from the spec's defaults; each case changes only what its clip needs, and the truncated
  // and non-media clips do not use the spec.
  TestClipSpec spec;
  std::string name;
  switch (clip) {
    case TestClip::VideoAvi:
      name = "clip-320x240-mpeg4-mp2.avi";
      break;
    case TestClip::AudioMp3:
      name = "audio-stereo.mp3";
      spec.videoCodec.clear();
      spec.audioCodec = "libmp3lame";
      break;
    case TestClip::AudioWav:
      name = "audio-stereo.wav";
      spec.videoCodec.clear();
      spec.audioCodec = "pcm_s16le";
      break;
    case TestClip::MonoAvi:
      name = "clip-160x120-mono.avi";
      spec.width = 160;
      spec.height = 120;
      spec.sampleRate = 22050;
      spec.channels = 1;
      break;
    case TestClip::OddWidthAvi:
      name = "clip-321x240-odd-width.avi";
      spec.width = 321;
      break;
    case TestClip::TruncatedAvi:
      name = "clip-truncated.avi";
      break;
    case TestClip::NotMedia:
      name = "not-media.avi";
      break;
  }
  const fs::path target = dir / name;
  // Clips are built once per media folder and reused after that.
  if (fs::exists(target)) return target.string();

  // Written under a name holding the process id, then renamed into place, so parallel test
  // processes never see a half-written clip.
  const fs::path temp = dir / ("part" + std::to_string(getpid()) + "-" + name);
  if (clip == TestClip::TruncatedAvi) {
    const std::string whole = TestClipPath(TestClip::VideoAvi);
    std::ifstream in(whole, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), {});
    // Keeps the first 2/5 of the whole clip's bytes, e.g. 1,000,000 bytes become 400,000.
    bytes.resize(bytes.size() * 2 / 5);
    std::ofstream(temp, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  } else if (clip == TestClip::NotMedia) {
    std::ofstream(temp) << "This is a plain text file that only has a media file name.\n";
  } else if (!WriteTestClip(spec, temp.string(), error)) {
    // The partial file is removed so a later call does not find debris; the error names the clip.
    fs::remove(temp);
    throw std::runtime_error("cannot make test clip " + name + ": " + error);
  }
  fs::rename(temp, target);
  return target.string();
}

}  // namespace vx::test
