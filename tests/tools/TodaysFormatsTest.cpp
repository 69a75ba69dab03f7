// Today's formats through vexlune-batch: each converts a generated clip with
// its defaults and the output reopens with the codecs asked for; the quality
// levels order the sizes; --list-formats prints the catalogue.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "ToolRun.h"
#include "binding/FFmpegPtr.h"
#include "profiles/BatchRules.h"
#include "profiles/Catalogue.h"

namespace vx::test {
namespace {

namespace fs = std::filesystem;

struct TStreamFacts {
  AVCodecID Codec = AV_CODEC_ID_NONE;
  uint32_t Tag = 0;
  int Format = -1;  // pixel or sample format
  int Width = 0, Height = 0;
  int SampleRate = 0, Channels = 0;
  int BitsPerRawSample = 0;
  int64_t Bytes = 0;
};

// The first stream of each kind, with the bytes of its packets.
std::map<AVMediaType, TStreamFacts> ReadStreams(const std::string& path) {
  std::map<AVMediaType, TStreamFacts> streams;
  AVFormatContext* raw = nullptr;
  if (ff::avformat_open_input(&raw, path.c_str(), nullptr, nullptr) != 0) return streams;
  const InputContextPtr input(raw);
  if (ff::avformat_find_stream_info(input.get(), nullptr) < 0) return streams;
  std::map<int, AVMediaType> firstOfKind;
  for (unsigned i = 0; i < input->nb_streams; ++i) {
    const AVCodecParameters* par = input->streams[i]->codecpar;
    if (streams.count(par->codec_type)) continue;
    firstOfKind[static_cast<int>(i)] = par->codec_type;
    streams[par->codec_type] = {par->codec_id,
                                par->codec_tag,
                                par->format,
                                par->width,
                                par->height,
                                par->sample_rate,
                                par->ch_layout.nb_channels,
                                par->bits_per_raw_sample,
                                0};
  }
  AVPacketPtr packet = MakePacket();
  while (ff::av_read_frame(input.get(), packet.get()) >= 0) {
    if (const auto kind = firstOfKind.find(packet->stream_index); kind != firstOfKind.end())
      streams[kind->second].Bytes += packet->size;
    ff::av_packet_unref(packet.get());
  }
  return streams;
}

// Converts source with format and the extra options; the output's path, or
// "" after a failed expectation.
std::string Convert(const std::string& source, TOutputProfile format, const std::vector<std::string>& extra = {}) {
  const std::string out = FreshTestFolder("todays-formats", "out");
  std::vector<std::string> args = {"--format", std::string(ProfileText(format)), "--out", out};
  args.insert(args.end(), extra.begin(), extra.end());
  args.push_back(source);
  const TBatchToolRun run = RunBatchTool(args);
  EXPECT_EQ(run.Out, "row 1: Done\n") << ProfileText(format) << "\n" << run.Errors;
  if (run.Out != "row 1: Done\n") return {};
  return (fs::path(out) / (fs::path(source).stem().string() + OutputExtension(ProfileExtension(format)))).string();
}

// The clip: 2 s of 320x240 MPEG-4 at 25 fps with MP2 stereo at 44.1 kHz.
TEST(TodaysFormatsTest, EachEntryWritesItsCodecs) {
  struct Case {
    TOutputProfile profile;
    AVCodecID video;  // AV_CODEC_ID_NONE: no video stream
    AVCodecID audio;
    int sampleRate;
    uint32_t videoTag;  // 0: not checked
  };
  const Case cases[] = {
      {opMp4H264, AV_CODEC_ID_H264, AV_CODEC_ID_AAC, 44100, 0},
      {opMp4Hevc, AV_CODEC_ID_HEVC, AV_CODEC_ID_AAC, 44100, MKTAG('h', 'v', 'c', '1')},
      {opWebmVp9, AV_CODEC_ID_VP9, AV_CODEC_ID_OPUS, 48000, 0},
      {opWebmAv1, AV_CODEC_ID_AV1, AV_CODEC_ID_OPUS, 48000, 0},
      {opMkv, AV_CODEC_ID_H264, AV_CODEC_ID_OPUS, 48000, 0},
      {opMkvCopy, AV_CODEC_ID_MPEG4, AV_CODEC_ID_MP2, 44100, 0},
      {opFlac, AV_CODEC_ID_NONE, AV_CODEC_ID_FLAC, 44100, 0},
      {opOpus, AV_CODEC_ID_NONE, AV_CODEC_ID_OPUS, 48000, 0},
  };
  static_assert(std::size(cases) == ModernProfileCount);
  const std::string source = TestClipPath(TestClip::VideoAvi);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(ProfileText(c.profile)));
    const std::string output = Convert(source, c.profile);
    if (output.empty()) continue;
    auto streams = ReadStreams(output);
    ASSERT_EQ(streams.count(AVMEDIA_TYPE_AUDIO), 1u);
    const TStreamFacts& audio = streams[AVMEDIA_TYPE_AUDIO];
    EXPECT_EQ(audio.Codec, c.audio);
    EXPECT_EQ(audio.SampleRate, c.sampleRate);
    EXPECT_EQ(audio.Channels, 2);
    EXPECT_GT(audio.Bytes, 0);
    if (c.audio == AV_CODEC_ID_FLAC) {
      EXPECT_EQ(audio.BitsPerRawSample, 16);
    }
    if (c.video == AV_CODEC_ID_NONE) {
      EXPECT_EQ(streams.count(AVMEDIA_TYPE_VIDEO), 0u);
      continue;
    }
    ASSERT_EQ(streams.count(AVMEDIA_TYPE_VIDEO), 1u);
    const TStreamFacts& video = streams[AVMEDIA_TYPE_VIDEO];
    EXPECT_EQ(video.Codec, c.video);
    EXPECT_EQ(video.Width, 320);
    EXPECT_EQ(video.Height, 240);
    EXPECT_EQ(video.Format, AV_PIX_FMT_YUV420P);
    EXPECT_GT(video.Bytes, 0);
    if (c.videoTag) {
      EXPECT_EQ(video.Tag, c.videoTag);
    }
  }
}

// From "Best" to "Small File" every level writes fewer bytes than the one
// before, whatever the encoder.
TEST(TodaysFormatsTest, QualityLevelsOrderTheSizes) {
  const std::string source = TestClipPath(TestClip::VideoAvi);
  for (const char* codec : {"H264", "AV1"}) {
    int64_t previous = 0;
    for (const char* level : {"Best", "High", "Standard", "Small File"}) {
      const std::string output = Convert(source, opMkv, {"--video-codec", codec, "--video-quality", level});
      if (output.empty()) continue;
      const int64_t bytes = ReadStreams(output)[AVMEDIA_TYPE_VIDEO].Bytes;
      if (previous > 0) {
        EXPECT_LT(bytes, previous) << codec << " " << level;
      }
      previous = bytes;
    }
  }
}

// The copying entry copies the sound at 100 %; at another volume it writes
// FLAC, as a copied stream cannot take a volume. A height-based size keeps
// the 4:3 clip's shape.
TEST(TodaysFormatsTest, CopiedSoundTakesAVolumeAsFlacAndSizesKeepTheShape) {
  const std::string source = TestClipPath(TestClip::VideoAvi);
  std::string output = Convert(source, opMkvCopy, {"--volume", "3"});
  if (!output.empty()) {
    auto streams = ReadStreams(output);
    EXPECT_EQ(streams[AVMEDIA_TYPE_AUDIO].Codec, AV_CODEC_ID_FLAC);
    EXPECT_EQ(streams[AVMEDIA_TYPE_VIDEO].Codec, AV_CODEC_ID_MPEG4);
  }
  output = Convert(source, opMp4H264, {"--video-size", "640 x 360"});
  if (!output.empty()) {
    auto streams = ReadStreams(output);
    EXPECT_EQ(streams[AVMEDIA_TYPE_VIDEO].Width, 480);
    EXPECT_EQ(streams[AVMEDIA_TYPE_VIDEO].Height, 360);
  }
}

// The codecs of every stream of a file, in order.
std::vector<std::pair<AVMediaType, AVCodecID>> StreamCodecs(const std::string& path) {
  std::vector<std::pair<AVMediaType, AVCodecID>> codecs;
  AVFormatContext* raw = nullptr;
  if (ff::avformat_open_input(&raw, path.c_str(), nullptr, nullptr) != 0) return codecs;
  const InputContextPtr input(raw);
  for (unsigned i = 0; i < input->nb_streams; ++i)
    if (input->streams[i]->codecpar->codec_type != AVMEDIA_TYPE_DATA)
      codecs.emplace_back(input->streams[i]->codecpar->codec_type, input->streams[i]->codecpar->codec_id);
  return codecs;
}

// A Matroska file from another tool with AAC and AC-3 tracks and SubRip
// subtitles: today's containers keep both tracks and the subtitles in a form
// they hold; a described format keeps one stream of each kind.
TEST(TodaysFormatsTest, EveryTrackAndTheSubtitlesAreKept) {
  LoadLibraries();
  const std::string source = SharedMediaPath("mkv-h264-320x240-aac-ac3-srt-subtitles.mkv");
  if (source.empty() || !fs::exists(source)) GTEST_SKIP() << "shared media absent";
  using V = std::vector<std::pair<AVMediaType, AVCodecID>>;
  const auto a = AVMEDIA_TYPE_AUDIO, s = AVMEDIA_TYPE_SUBTITLE, v = AVMEDIA_TYPE_VIDEO;
  const struct {
    TOutputProfile Format;
    V Expected;
  } cases[] = {
      {opMkv, {{v, AV_CODEC_ID_H264}, {a, AV_CODEC_ID_OPUS}, {a, AV_CODEC_ID_OPUS}, {s, AV_CODEC_ID_SUBRIP}}},
      {opMp4H264, {{v, AV_CODEC_ID_H264}, {a, AV_CODEC_ID_AAC}, {a, AV_CODEC_ID_AAC}, {s, AV_CODEC_ID_MOV_TEXT}}},
      {opWebmVp9, {{v, AV_CODEC_ID_VP9}, {a, AV_CODEC_ID_OPUS}, {a, AV_CODEC_ID_OPUS}, {s, AV_CODEC_ID_WEBVTT}}},
      {opMp4, {{v, AV_CODEC_ID_MPEG4}, {a, AV_CODEC_ID_AAC}}},
  };
  for (const auto& c : cases) {
    const std::string output = Convert(source, c.Format);
    if (output.empty()) continue;
    V codecs = StreamCodecs(output);
    std::stable_sort(codecs.begin(), codecs.end(), [](auto& x, auto& y) { return x.first < y.first; });
    EXPECT_EQ(codecs, c.Expected) << ProfileText(c.Format);
  }
}

TEST(TodaysFormatsTest, ListFormatsPrintsTheCatalogue) {
  const TBatchToolRun run = RunBatchTool({"--list-formats"});
  EXPECT_EQ(run.ExitCode, 0);
  std::string expected;
  for (const std::string_view item : CatalogueItems)
    if (!IsSeparatorText(item)) expected.append(item).append("\n");
  EXPECT_EQ(run.Out, expected);
  EXPECT_TRUE(run.Out.starts_with("AVI - Audio Video Interleave (*.avi)\n"));
  EXPECT_TRUE(run.Out.ends_with("\nOpus Audio (*.opus)\n"));
}

}  // namespace
}  // namespace vx::test
