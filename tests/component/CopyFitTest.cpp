// Copies an output's container cannot hold, decided from the libraries'
// muxers and the source's streams.
#include "component/CopyFit.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "TestMedia.h"
#include "binding/FFmpegApi.h"
#include "binding/FFmpegPtr.h"

namespace vx {
namespace {

TEST(CopyFitTest, WhatEachContainerHoldsAsACopy) {
  test::LoadLibraries();
  struct TCase {
    const char* Format;
    AVCodecID Codec;
    bool Holds;
  };
  // Rows are: the muxer's short name, the codec, and whether ContainerHoldsCopy should accept a
  // stream copy of that codec into that muxer.
  const TCase cases[] = {
      {"matroska", AV_CODEC_ID_H264, true},
      {"matroska", AV_CODEC_ID_FLAC, true},
      {"matroska", AV_CODEC_ID_AAC, true},
      // Kept through Matroska's compatibility tags, which it answers no for.
      {"matroska", AV_CODEC_ID_FLV1, true},
      {"matroska", AV_CODEC_ID_WMAV2, true},
      {"matroska", AV_CODEC_ID_PCM_MULAW, true},
      // No tag at all, or tagged but refused when the header is written.
      {"matroska", AV_CODEC_ID_PCM_F32BE, false},
      {"matroska", AV_CODEC_ID_APE, false},
      {"matroska", AV_CODEC_ID_COOK, false},
      {"matroska", AV_CODEC_ID_RV10, false},
      {"matroska", AV_CODEC_ID_NELLYMOSER, false},
      {"webm", AV_CODEC_ID_VP9, true},
      {"webm", AV_CODEC_ID_OPUS, true},
      {"webm", AV_CODEC_ID_H264, false},
      {"webm", AV_CODEC_ID_FLV1, false},
      {"mp4", AV_CODEC_ID_H264, true},
      {"mp4", AV_CODEC_ID_APE, false},
  };
  for (const TCase& c : cases) {
    // Looked up by short name; null means these libraries lack the muxer, which fails the test at
    // that row.
    const AVOutputFormat* format = ff::av_guess_format(c.Format, nullptr, nullptr);
    ASSERT_NE(format, nullptr) << c.Format;
    // On a mismatch, the format and the library's name for the codec are printed.
    EXPECT_EQ(ContainerHoldsCopy(*format, c.Codec), c.Holds) << c.Format << " " << ff::avcodec_get_name(c.Codec);
  }
}

// A source of the given streams (codec parameters only, as a probe gives
// them).
OutputContextPtr SourceOf(const std::vector<AVCodecID>& codecs) {
  // Only codec parameters are filled in and no file is opened, so FitCopiesToContainer has just
  // the stream types, ids and basic sizes to work from.
  OutputContextPtr source(ff::avformat_alloc_context());
  for (const AVCodecID id : codecs) {
    AVStream* stream = ff::avformat_new_stream(source.get(), nullptr);
    stream->codecpar->codec_type = ff::avcodec_get_type(id);
    stream->codecpar->codec_id = id;
    // Video streams get 320x240. Every other stream is treated as audio and gets 44100 Hz with the
    // default two-channel layout.
    if (stream->codecpar->codec_type == AVMEDIA_TYPE_VIDEO) {
      stream->codecpar->width = 320;
      stream->codecpar->height = 240;
    } else {
      stream->codecpar->sample_rate = 44100;
      ff::av_channel_layout_default(&stream->codecpar->ch_layout, 2);
    }
  }
  return source;
}

TEST(CopyFitTest, OnlyTheCopiesMatroskaCannotHoldAreConverted) {
  test::LoadLibraries();
  const AVOutputFormat* matroska = ff::av_guess_format("matroska", nullptr, nullptr);
  ASSERT_NE(matroska, nullptr);
  // Option lines that copy subtitles and map every audio stream, so each audio track is checked,
  // not only the first.
  const std::string everyTrack = "scodec=copy\nmap_all_audio=1\n";
  struct TCase {
    const char* Name;
    std::vector<AVCodecID> Streams;
    std::string OptionLines;
    bool AudioDisable;
    const char* VideoCodec;
    const char* AudioCodec;
    std::vector<std::string> Notes;
  };
  const std::string cannot = ": the matroska output cannot hold it as it is";
  // In "one track of two", pcm_f32be cannot be held, so audio becomes flac, and aac is converted
  // with it because the output's audio tracks share one codec. In "sound left out", APE goes
  // unchecked because audio is disabled, so both codecs stay copy and there are no notes.
  const TCase cases[] = {
      {"all held", {AV_CODEC_ID_H264, AV_CODEC_ID_AAC, AV_CODEC_ID_AC3}, everyTrack, false, "copy", "copy", {}},
      {"picture",
       {AV_CODEC_ID_RV10, AV_CODEC_ID_AC3},
       everyTrack,
       false,
       "libx264",
       "copy",
       {"Video stream #0.0 (rv10) is converted to libx264" + cannot}},
      {"one track of two",
       {AV_CODEC_ID_H264, AV_CODEC_ID_AAC, AV_CODEC_ID_PCM_F32BE},
       everyTrack,
       false,
       "copy",
       "flac",
       {"Audio stream #0.1 (aac) is converted to flac as well: the output's audio tracks share one codec",
        "Audio stream #0.2 (pcm_f32be) is converted to flac" + cannot}},
      {"sound left out", {AV_CODEC_ID_H264, AV_CODEC_ID_APE}, everyTrack, true, "copy", "copy", {}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const OutputContextPtr source = SourceOf(c.Streams);
    TOutputOptions options;
    options.VideoCodec = options.AudioCodec = "copy";
    options.AudioDisable = c.AudioDisable;
    options.ExtOptions = c.OptionLines;
    // Options are changed in place. The returned notes come in stream order, one for each stream
    // that is converted.
    EXPECT_EQ(FitCopiesToContainer(*source, *matroska, options), c.Notes);
    EXPECT_EQ(options.VideoCodec, c.VideoCodec);
    EXPECT_EQ(options.AudioCodec, c.AudioCodec);
  }
}

}  // namespace
}  // namespace vx
