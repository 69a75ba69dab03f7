// Today's formats that keep every track, and the one that copies the
// streams, on sources whose tracks do not fit as they are: a track that
// holds no packet, codecs Matroska cannot hold, pictures smaller than an
// encoder codes. Each row ends Done and its log says what was done.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "ToolRun.h"
#include "binding/FFmpegPtr.h"
#include "profiles/BatchRules.h"
#include "profiles/Catalogue.h"

namespace vx::test {
namespace {

namespace fs = std::filesystem;

// A batch run of one source: its row lines, its log lines and the output's
// path.
struct TKeptRun {
  std::string Out;
  std::string Errors;
  std::string Output;
  bool Logged(const std::string& line) const { return Errors.find("row 1: " + line + "\n") != std::string::npos; }
};

TKeptRun ConvertKeepingStreams(const std::string& source, TOutputProfile format) {
  const std::string out = FreshTestFolder("kept-streams", "out");
  const TBatchToolRun run = RunBatchTool({"--format", std::string(ProfileText(format)), "--out", out, source});
  return {run.Out, run.Errors,
          (fs::path(out) / (fs::path(source).stem().string() + OutputExtension(ProfileExtension(format)))).string()};
}

// The kind and codec of every stream of a file, with the size of the
// pictures; empty when it does not open.
struct TKeptStream {
  AVMediaType Type;
  AVCodecID Codec;
  int Width, Height;
  bool operator==(const TKeptStream&) const = default;
};
std::vector<TKeptStream> KeptStreams(const std::string& path) {
  std::vector<TKeptStream> streams;
  const InputContextPtr input = OpenMedia(path);
  if (!input) return streams;
  for (unsigned i = 0; i < input->nb_streams; ++i) {
    const AVCodecParameters* par = input->streams[i]->codecpar;
    if (par->codec_type != AVMEDIA_TYPE_DATA)
      streams.push_back({par->codec_type, par->codec_id, par->width, par->height});
  }
  return streams;
}

// Matroska with two 16-bit PCM tracks of 8 kHz mono: the first holds a
// second of sound, the second no packet at all (as a silent track of a
// damaged file). Matroska keeps a track that got nothing.
std::string TrackWithoutPackets() {
  LoadLibraries();
  const fs::path path = fs::path(TestOutputDir()) / "kept-streams" / "second-track-empty.mkv";
  if (fs::exists(path)) return path.string();
  fs::create_directories(path.parent_path());
  const fs::path part = path.parent_path() / ("part" + std::to_string(::getpid()) + ".mkv");
  AVFormatContext* raw = nullptr;
  if (ff::avformat_alloc_output_context2(&raw, nullptr, "matroska", part.c_str()) < 0) return {};
  const OutputContextPtr output(raw);
  for (int i = 0; i < 2; ++i) {
    AVStream* stream = ff::avformat_new_stream(output.get(), nullptr);
    if (!stream) return {};
    stream->codecpar->codec_type = AVMEDIA_TYPE_AUDIO;
    stream->codecpar->codec_id = AV_CODEC_ID_PCM_S16LE;
    stream->codecpar->sample_rate = 8000;
    ff::av_channel_layout_default(&stream->codecpar->ch_layout, 1);
    stream->time_base = AVRational{1, 8000};
  }
  if (ff::avio_open(&output->pb, part.c_str(), AVIO_FLAG_WRITE) < 0 ||
      ff::avformat_write_header(output.get(), nullptr) < 0)
    return {};
  const AVRational base = output->streams[0]->time_base;
  for (int block = 0; block < 25; ++block) {
    const AVPacketPtr packet = MakePacket();
    if (ff::av_new_packet(packet.get(), 640) < 0) return {};
    for (int i = 0; i < 640; ++i) packet->data[i] = static_cast<uint8_t>((block * 640 + i) * 37);
    packet->stream_index = 0;
    packet->pts = packet->dts = ff::av_rescale_q(block * 320, AVRational{1, 8000}, base);
    packet->duration = ff::av_rescale_q(320, AVRational{1, 8000}, base);
    if (ff::av_interleaved_write_frame(output.get(), packet.get()) < 0) return {};
  }
  if (ff::av_write_trailer(output.get()) < 0) return {};
  fs::rename(part, path);
  return path.string();
}

TEST(KeptStreamsTest, ATrackThatHoldsNoPacketIsNoLoss) {
  const std::string source = TrackWithoutPackets();
  ASSERT_FALSE(source.empty());
  const auto a = AVMEDIA_TYPE_AUDIO;
  const struct {
    TOutputProfile Format;
    std::string Note;
    std::vector<TKeptStream> Streams;
  } cases[] = {
      // MP4 leaves a track without samples out.
      {opMp4H264, "Output stream #0.1 got nothing from its source and was left out", {{a, AV_CODEC_ID_AAC, 0, 0}}},
      {opMkv,
       "Output stream #0.1 got nothing from its source and stays empty",
       {{a, AV_CODEC_ID_OPUS, 0, 0}, {a, AV_CODEC_ID_OPUS, 0, 0}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(ProfileText(c.Format));
    const TKeptRun run = ConvertKeepingStreams(source, c.Format);
    EXPECT_EQ(run.Out, "row 1: Done\n");
    EXPECT_TRUE(run.Logged(c.Note)) << run.Errors;
    EXPECT_EQ(KeptStreams(run.Output), c.Streams);
  }

  // Real files with a silent track; a source whose picture holds no packet
  // still fails, as its output lacks what it was made for.
  const struct {
    const char* Name;
    std::string Out, Note;
  } shared[] = {
      {"swf-nine-audio-streams-mp3-pcm.swf", "row 1: Done\n",
       "Output stream #0.1 got nothing from its source and was left out"},
      {"flv-damaged-timestamps-jump.flv", "row 1: Done\n",
       "Output stream #0.2 got nothing from its source and was left out"},
      {"avi-truncated-xvid-640x352-mp3.avi", "row 1: Fail: the output holds 1 of its 2 streams\n",
       "Output stream #0.0 got nothing from its source"},
  };
  for (const auto& c : shared) {
    const std::string path = SharedMediaPath(c.Name);
    if (path.empty()) continue;
    const TKeptRun run = ConvertKeepingStreams(path, opMp4H264);
    EXPECT_EQ(run.Out, c.Out) << c.Name;
    EXPECT_TRUE(run.Logged(c.Note)) << c.Name << "\n" << run.Errors;
  }
}

// A stream whose codec Matroska cannot hold is converted instead of copied:
// sound to FLAC, pictures to H.264; the rest stays copied.
TEST(KeptStreamsTest, CopiesMatroskaCannotHoldAreConverted) {
  TestClipSpec floatAiff;
  floatAiff.formatName = "aiff";
  floatAiff.seconds = 1;
  floatAiff.videoCodec.clear();
  floatAiff.audioCodec = "pcm_f32be";
  floatAiff.sampleRate = 22050;
  TestClipSpec realMedia;
  realMedia.formatName = "rm";
  realMedia.seconds = 1;
  realMedia.width = 176;
  realMedia.height = 144;
  realMedia.videoCodec = "rv10";
  realMedia.audioCodec = "ac3";
  const auto a = AVMEDIA_TYPE_AUDIO, v = AVMEDIA_TYPE_VIDEO;
  struct TCase {
    std::string Source;
    std::string Note;
    std::vector<TKeptStream> Streams;
  };
  const std::string cannot = ": the matroska output cannot hold it as it is";
  std::vector<TCase> cases = {
      {CachedTestClip("kept-streams", "float.aiff", floatAiff),
       "Audio stream #0.0 (pcm_f32be) is converted to flac" + cannot,
       {{a, AV_CODEC_ID_FLAC, 0, 0}}},
      {CachedTestClip("kept-streams", "rv10.rm", realMedia),
       "Video stream #0.0 (rv10) is converted to libx264" + cannot,
       {{v, AV_CODEC_ID_H264, 176, 144}, {a, AV_CODEC_ID_AC3, 0, 0}}},
  };
  for (const auto& [name, codec] : {std::pair{"ape-44k-mono.ape", "ape"}, {"rm-cook-44k-mono-audioonly.rm", "cook"}})
    if (const std::string path = SharedMediaPath(name); !path.empty())
      cases.push_back({path,
                       "Audio stream #0.0 (" + std::string(codec) + ") is converted to flac" + cannot,
                       {{a, AV_CODEC_ID_FLAC, 0, 0}}});
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Source);
    const TKeptRun run = ConvertKeepingStreams(c.Source, opMkvCopy);
    EXPECT_EQ(run.Out, "row 1: Done\n");
    EXPECT_TRUE(run.Logged(c.Note)) << run.Errors;
    EXPECT_EQ(KeptStreams(run.Output), c.Streams);
  }
}

// SVT-AV1 codes no side under 64 pixels: a 32x24 picture is scaled up to
// the shortest side, keeping its shape.
TEST(KeptStreamsTest, PicturesTooSmallForSvtAv1AreScaledUp) {
  TestClipSpec tiny;
  tiny.formatName = "avi";
  tiny.seconds = 1;
  tiny.width = 32;
  tiny.height = 24;
  const TKeptRun run = ConvertKeepingStreams(CachedTestClip("kept-streams", "32x24.avi", tiny), opWebmAv1);
  EXPECT_EQ(run.Out, "row 1: Done\n");
  EXPECT_TRUE(
      run.Logged("The picture of 32x24 is scaled up to 86x64: the libsvtav1 encoder codes no side under 64 pixels"))
      << run.Errors;
  const std::vector<TKeptStream> streams = KeptStreams(run.Output);
  ASSERT_FALSE(streams.empty());
  EXPECT_EQ(streams[0], (TKeptStream{AVMEDIA_TYPE_VIDEO, AV_CODEC_ID_AV1, 86, 64}));
}

}  // namespace
}  // namespace vx::test
