// The pure helpers that fit an encoder to what its codec can take: the audio
// format, the frame rate and the bars around a picture a quarter turn made
// portrait or landscape. Tables of cases over real encoder contexts.
#include <gtest/gtest.h>

#include <string>

#include "EngineTestSupport.h"
#include "binding/FFmpegApi.h"
#include "binding/FFmpegPtr.h"
#include "engine/EncoderFormat.h"
#include "engine/VideoFilters.h"

using namespace vx;
using namespace vx::test;

namespace {

std::string Text(AVRational r) { return std::to_string(r.num) + "/" + std::to_string(r.den); }

// An encoder context for the named encoder (its codec's lists apply), or for
// a bare codec id when Name is empty (no lists at all).
AVCodecContextPtr EncoderContext(const char* name, AVCodecID id) {
  LoadLibraries();
  const AVCodec* codec = name[0] ? ff::avcodec_find_encoder_by_name(name) : nullptr;
  if (name[0] && !codec) ADD_FAILURE() << "no encoder " << name;
  AVCodecContextPtr context(ff::avcodec_alloc_context3(codec));
  if (!codec) context->codec_id = id;
  return context;
}

TEST(EncoderFittingTest, AudioFormatComesFromTheCodecsLists) {
  struct TCase {
    const char* Encoder;
    int AskedRate;
    int AskedChannels;
    uint64_t AskedMask;  // 0: channels in no named order
    AVSampleFormat Format;
    int Rate;
    int Channels;
    uint64_t Mask;
  };
  // clang-format off
  const TCase cases[] = {
      // Packed 16-bit where the codec takes it; a supported rate and layout stay.
      {"mp2",        44100, 2, AV_CH_LAYOUT_STEREO,  AV_SAMPLE_FMT_S16,  44100, 2, AV_CH_LAYOUT_STEREO},
      // The nearest supported rate (its time base too); a layout of as many
      // channels; else the widest with fewer channels; else the narrowest with more.
      {"mp2",        11025, 2, AV_CH_LAYOUT_STEREO,  AV_SAMPLE_FMT_S16,  16000, 2, AV_CH_LAYOUT_STEREO},
      {"mp2",        11025, 2, 0,                    AV_SAMPLE_FMT_S16,  16000, 2, AV_CH_LAYOUT_STEREO},
      {"mp2",        48000, 6, AV_CH_LAYOUT_5POINT1, AV_SAMPLE_FMT_S16,  48000, 2, AV_CH_LAYOUT_STEREO},
      {"libmp3lame", 48000, 6, 0,                    AV_SAMPLE_FMT_S32P, 48000, 2, AV_CH_LAYOUT_STEREO},
      {"libmp3lame", 48000, 3, AV_CH_LAYOUT_SURROUND, AV_SAMPLE_FMT_S32P, 48000, 2, AV_CH_LAYOUT_STEREO},
      {"ac3",        22050, 2, AV_CH_LAYOUT_STEREO,  AV_SAMPLE_FMT_FLTP, 32000, 2, AV_CH_LAYOUT_STEREO},
      {"ac3",        48000, 6, 0,                    AV_SAMPLE_FMT_FLTP, 48000, 6, AV_CH_LAYOUT_5POINT1},
      {"ac3",        48000, 6, AV_CH_LAYOUT_5POINT1_BACK, AV_SAMPLE_FMT_FLTP, 48000, 6, AV_CH_LAYOUT_5POINT1_BACK},
      // No packed 16-bit format: the codec's first. No list of layouts: the asked one stays.
      {"aac",        44100, 6, AV_CH_LAYOUT_5POINT1, AV_SAMPLE_FMT_FLTP, 44100, 6, AV_CH_LAYOUT_5POINT1},
      {"libmp3lame",  8000, 1, AV_CH_LAYOUT_MONO,    AV_SAMPLE_FMT_S32P,  8000, 1, AV_CH_LAYOUT_MONO},
      // A codec without lists keeps the asked rate and layout.
      {"pcm_s16le",  12345, 2, AV_CH_LAYOUT_STEREO,  AV_SAMPLE_FMT_S16,  12345, 2, AV_CH_LAYOUT_STEREO},
  };
  // clang-format on
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::string(c.Encoder) + " asked " + std::to_string(c.AskedRate) + " Hz, " +
                 std::to_string(c.AskedChannels) + " channels");
    AVCodecContextPtr enc = EncoderContext(c.Encoder, AV_CODEC_ID_NONE);
    ASSERT_TRUE(enc->codec);
    enc->sample_rate = c.AskedRate;
    enc->time_base = AVRational{1, c.AskedRate};  // as the output's set-up leaves it
    enc->ch_layout.order = c.AskedMask ? AV_CHANNEL_ORDER_NATIVE : AV_CHANNEL_ORDER_UNSPEC;
    enc->ch_layout.nb_channels = c.AskedChannels;
    enc->ch_layout.u.mask = c.AskedMask;
    PickAudioEncoderFormat(enc.get(), enc->codec);
    EXPECT_STREQ(ff::av_get_sample_fmt_name(enc->sample_fmt), ff::av_get_sample_fmt_name(c.Format));
    EXPECT_EQ(enc->sample_rate, c.Rate);
    EXPECT_EQ(enc->ch_layout.nb_channels, c.Channels);
    EXPECT_EQ(enc->ch_layout.order, AV_CHANNEL_ORDER_NATIVE);
    EXPECT_EQ(enc->ch_layout.u.mask, c.Mask);
    EXPECT_EQ(Text(enc->time_base), Text({1, c.Rate}));
  }
}

TEST(EncoderFittingTest, FrameRateIsSnappedOrReducedToWhatTheCodecStores) {
  struct TCase {
    const char* Encoder;  // empty: a bare codec id without lists
    AVCodecID Id;
    AVRational SourcePeriod;  // the time base the set-up copied from the source
    AVRational Rate;          // expected; 0/0: left alone
  };
  const TCase cases[] = {
      // A standard rate stored with a rounded period is that rate.
      {"mpeg4", AV_CODEC_ID_MPEG4, {1000, 29970}, {30000, 1001}},
      {"mpeg4", AV_CODEC_ID_MPEG4, {1001, 24000}, {24000, 1001}},
      {"mpeg4", AV_CODEC_ID_MPEG4, {1, 25}, {25, 1}},
      // 0.2 % away is no standard rate; it fits in 16 bits, so it stays.
      {"mpeg4", AV_CODEC_ID_MPEG4, {1000, 25050}, {25050, 1000}},
      // A phone's container rate is kept where the codec can store it.
      {"", AV_CODEC_ID_H264, {1, 600}, {600, 1}},
      {"", AV_CODEC_ID_H264, {1000, 123457}, {123457, 1000}},
      // A codec with its own list of rates already has its nearest one.
      {"mpeg1video", AV_CODEC_ID_MPEG1VIDEO, {1, 600}, {0, 0}},
      // No rate to fit.
      {"mpeg4", AV_CODEC_ID_MPEG4, {0, 1}, {0, 0}},
      {"mpeg4", AV_CODEC_ID_MPEG4, {1, 0}, {0, 0}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::string(c.Encoder[0] ? c.Encoder : ff::avcodec_get_name(c.Id)) + " from period " +
                 Text(c.SourcePeriod));
    AVCodecContextPtr enc = EncoderContext(c.Encoder, c.Id);
    enc->time_base = c.SourcePeriod;
    const AVRational framerateBefore = enc->framerate;
    FitFrameRate(enc.get());
    if (c.Rate.den == 0) {
      EXPECT_EQ(Text(enc->time_base), Text(c.SourcePeriod));
      EXPECT_EQ(Text(enc->framerate), Text(framerateBefore));
      continue;
    }
    EXPECT_EQ(Text(enc->framerate), Text(c.Rate));
    EXPECT_EQ(Text(enc->time_base), Text({c.Rate.den, c.Rate.num}));
  }

  // MPEG-4 Part 2 stores its time resolution in 16 bits: a finer rate is the
  // nearest fraction whose terms fit.
  for (const AVRational period : {AVRational{1000, 123457}, AVRational{1001, 90000}}) {
    SCOPED_TRACE("mpeg4 from period " + Text(period));
    AVCodecContextPtr enc = EncoderContext("mpeg4", AV_CODEC_ID_MPEG4);
    enc->time_base = period;
    FitFrameRate(enc.get());
    EXPECT_LE(enc->time_base.den, 65535);
    EXPECT_LE(enc->time_base.num, 65535);
    EXPECT_GT(enc->time_base.num, 0);
    EXPECT_NEAR(av_q2d(enc->framerate), double(period.den) / period.num, 0.001);
    EXPECT_EQ(av_cmp_q(enc->framerate, av_inv_q(enc->time_base)), 0);
  }
}

TEST(EncoderFittingTest, TurnedPictureGetsBarsInAFrameOfTheOtherOrientation) {
  struct TCase {
    const char* Name;
    int FrameWidth, FrameHeight;  // the encoder's size
    TPictureBorders PadBefore;
    AVRational AskedSar;  // the encoder's, 0/1 when none was asked for
    int PictureWidth, PictureHeight;
    AVRational PictureSar;
    bool Bars;
    TPictureBorders Pad;  // Top, Bottom, Left, Right
    AVRational Sar;       // the encoder's afterwards
  };
  // clang-format off
  const TCase cases[] = {
      {"portrait into landscape",        640, 480, {},             {0, 1},   480, 640, {0, 1}, true,  {0, 0, 140, 140},   {0, 1}},
      {"landscape into portrait",        480, 640, {},             {0, 1},   640, 480, {0, 1}, true,  {140, 140, 0, 0},   {0, 1}},
      {"portrait phone into 16:9",       640, 360, {},             {0, 1},  1080, 1920, {0, 1}, true, {0, 0, 218, 220},   {0, 1}},
      // The frame keeps an asked aspect of its own orientation...
      {"into a 16:9 frame of 720x480",   720, 480, {},             {32, 27}, 480, 640, {0, 1}, true,  {0, 0, 208, 210},   {32, 27}},
      // ...and is shown square when the asked aspect came from the turned source.
      {"aspect of the other way",        640, 480, {},             {9, 16},  480, 640, {0, 1}, true,  {0, 0, 140, 140},   {1, 1}},
      // Bars asked for already are kept; the fitting adds to them.
      {"inside asked bars",              660, 500, {10, 10, 10, 10}, {0, 1}, 480, 640, {0, 1}, true,  {10, 10, 150, 150}, {0, 1}},
      // Same orientation, square shapes or nothing to fit: no bars.
      {"same orientation",               640, 480, {},             {0, 1},   320, 240, {0, 1}, false, {},                 {0, 1}},
      {"wide samples make it landscape", 640, 480, {},             {0, 1},   480, 640, {2, 1}, false, {},                 {0, 1}},
      {"square picture",                 640, 480, {},             {0, 1},   480, 480, {0, 1}, false, {},                 {0, 1}},
      {"square frame",                   480, 480, {},             {0, 1},   480, 640, {0, 1}, false, {},                 {0, 1}},
      {"no picture",                     640, 480, {},             {0, 1},     0, 640, {0, 1}, false, {},                 {0, 1}},
      {"bars fill the frame",            640, 480, {0, 0, 320, 319}, {0, 1}, 480, 640, {0, 1}, false, {0, 0, 320, 319}, {0, 1}},
  };
  // clang-format on
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    AVCodecContextPtr enc = EncoderContext("", AV_CODEC_ID_MPEG4);
    enc->width = c.FrameWidth;
    enc->height = c.FrameHeight;
    enc->sample_aspect_ratio = c.AskedSar;
    TPictureBorders pad = c.PadBefore;
    EXPECT_EQ(FitTurnedPicture(enc.get(), pad, c.PictureWidth, c.PictureHeight, c.PictureSar), c.Bars);
    EXPECT_EQ(pad.Top, c.Pad.Top);
    EXPECT_EQ(pad.Bottom, c.Pad.Bottom);
    EXPECT_EQ(pad.Left, c.Pad.Left);
    EXPECT_EQ(pad.Right, c.Pad.Right);
    EXPECT_EQ(Text(enc->sample_aspect_ratio), Text(c.Sar));
    // The picture's part of the frame keeps even sizes for sub-sampled formats.
    EXPECT_EQ((c.FrameWidth - pad.Width()) % 2, (c.FrameWidth - c.PadBefore.Width()) % 2);
    EXPECT_EQ((c.FrameHeight - pad.Height()) % 2, (c.FrameHeight - c.PadBefore.Height()) % 2);
  }
}

}  // namespace
