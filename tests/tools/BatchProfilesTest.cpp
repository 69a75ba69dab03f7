// Every output format converts a real file with its defaults through
// vexlune-batch, and the output reopens with the codecs, frame size, sample
// rate and channel count those defaults ask for.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>

#include "ToolRun.h"
#include "binding/FFmpegPtr.h"
#include "profiles/BatchRules.h"
#include "profiles/Catalogue.h"

namespace vx::test {
namespace {

namespace fs = std::filesystem;

// XviD 640x360 at 29.97 fps with mono MP3 at 48 kHz, 4 seconds.
constexpr const char* VideoSource = "avi-mpeg4-xvid-640x360-mp3.avi";
// The frame size and channel count of the video source, which rows with 0 in Width, Height or
// Channels expect to be kept; the audio source has no frame size and passes its own count of 2.
constexpr int SourceWidth = 640, SourceHeight = 360, SourceChannels = 1;
// AAC stereo at 44.1 kHz, 3.5 seconds.
constexpr const char* AudioSource = "aac-adts-lc-44k-stereo.aac";

// One row per output profile: the codec names, frame size, sample rate and channel count its
// defaults must produce. A 0 keeps the source's value, so IPod (Channels 0) expects 1 channel from
// the mono video source and 2 from the stereo audio source.
struct TExpected {
  const char* Name;  // for the test's name
  TOutputProfile Profile;
  const char* Video;  // codec of the video stream; nullptr: no video stream
  const char* Audio;  // codec of the audio stream
  int Width, Height;  // 0: the source's size
  int SampleRate;
  int Channels;  // 0: the source's count
};

// The codecs are the streams' codecs: "libxvid" writes mpeg4, "msmpeg4"
// msmpeg4v3, "flv" flv1, "libfaac" aac, "libamr_nb" amr_nb.
const TExpected Profiles[] = {
    {"Avi", opAvi, "mpeg4", "pcm_s16le", 0, 0, 48000, 2},
    {"DivX", opDivX, "mpeg4", "mp3", 0, 0, 48000, 2},
    {"XviD", opXviD, "mpeg4", "mp3", 0, 0, 48000, 2},
    {"AviUncompressed", opAviUncompressed, "rawvideo", "pcm_s16le", 0, 0, 48000, 2},
    {"Flv", opFlv, "flv1", "mp3", 0, 0, 44100, 2},
    {"Mov", opMov, "mpeg4", "aac", 0, 0, 44100, 2},
    {"Mp4", opMp4, "mpeg4", "aac", 0, 0, 44100, 2},
    {"Mpeg1", opMpeg1, "mpeg1video", "mp2", 320, 240, 44100, 2},
    {"Mpeg2", opMpeg2, "mpeg2video", "mp2", 320, 240, 44100, 2},
    {"RealVideo", opRealVideo, "rv10", "ac3", 320, 240, 48000, 2},
    {"SuperVideoCD", opSuperVideoCD, "mpeg2video", "mp2", 480, 480, 44100, 2},
    {"Swf", opSwf, "flv1", "mp3", 0, 0, 44100, 2},
    {"VideoCD", opVideoCD, "mpeg1video", "mp2", 352, 240, 44100, 2},
    {"Wmv", opWmv, "wmv2", "wmav2", 320, 240, 48000, 2},
    {"Mobile3gp", op3gp, "mpeg4", "amr_nb", 176, 144, 8000, 1},
    {"Mobile3g2", op3g2, "mpeg4", "amr_nb", 176, 144, 8000, 1},
    {"Aac", opAac, nullptr, "aac", 0, 0, 48000, 2},
    {"Asf", opAsf, nullptr, "mp3", 0, 0, 48000, 2},
    {"Au", opAu, nullptr, "pcm_s16be", 0, 0, 48000, 2},
    {"M4a", opM4a, nullptr, "aac", 0, 0, 48000, 2},
    {"Mp3", opMp3, nullptr, "mp3", 0, 0, 48000, 2},
    {"Ogg", opOgg, nullptr, "vorbis", 0, 0, 48000, 2},
    {"RealAudio", opRealAudio, nullptr, "ac3", 0, 0, 48000, 2},
    {"Wav", opWav, nullptr, "pcm_s16le", 0, 0, 44100, 2},
    {"Wma", opWma, nullptr, "wmav2", 0, 0, 48000, 2},
    {"IPhone", opIPhone, "mpeg4", "aac", 480, 320, 44100, 2},
    {"IPod", opIPod, "mpeg4", "aac", 320, 240, 44100, 0},
    {"IPodTV", opIPodTV, "mpeg4", "aac", 640, 480, 44100, 0},
    {"IPodTouch", opIPodTouch, "mpeg4", "aac", 480, 320, 44100, 2},
    {"ZuneMpeg4", opZuneMpeg4, "mpeg4", "aac", 320, 240, 44100, 2},
    {"ZuneWmv", opZuneWmv, "wmv2", "wmav2", 320, 240, 48000, 2},
    {"ArchosAV500", opArchosAV500, "mpeg4", "mp3", 480, 272, 48000, 2},
    {"ArchosAV700", opArchosAV700, "mpeg4", "mp3", 720, 480, 48000, 2},
    {"BlackBerryMpeg4", opBlackBerryMpeg4, "mpeg4", "aac", 320, 240, 44100, 2},
    {"BlackBerryAvi", opBlackBerryAvi, "h263", "mp3", 176, 144, 44100, 2},
    {"BlackBerry3gp", opBlackBerry3gp, "mpeg4", "amr_nb", 176, 144, 8000, 1},
    {"ZenVision", opZenVision, "mpeg4", "mp3", 640, 480, 48000, 2},
    {"IRiverPMP100", opIRiverPMP100, "mpeg4", "mp3", 640, 480, 48000, 2},
    {"Psp", opPsp, "mpeg4", "aac", 368, 208, 24000, 2},
};
// Every profile needs a row: a profile added to the catalogue without one stops the build here.
static_assert(std::size(Profiles) == ProfileCount);

// GoogleTest prints a parameter through this in failure messages, so a failing case shows its
// row's name.
void PrintTo(const TExpected& expected, std::ostream* out) { *out << expected.Name; }

// First keeps the parameters of the first stream of each media type; Packets counts the packets
// read for each type.
struct TStreams {
  std::map<AVMediaType, const AVCodecParameters*> First;
  std::map<AVMediaType, int> Packets;
};

// -1 when the container stores no length, which makes the caller skip the length check.
double Seconds(const AVFormatContext& context) {
  return context.duration == AV_NOPTS_VALUE ? -1.0 : static_cast<double>(context.duration) / AV_TIME_BASE;
}

// Converts source with the profile's defaults and checks the output.
void ConvertAndCheck(const TExpected& want, const std::string& source, int sourceChannels) {
  // SharedMediaPath gives "" for a missing file; the skip ends this helper, and the test is
  // reported skipped.
  if (source.empty()) GTEST_SKIP() << "the shared media folder is absent";
  const std::string out = FreshTestFolder("batch-profiles", "out");
  // One input gives one row; asserting on it stops the checks before a missing output is opened.
  const TBatchToolRun run = RunBatchTool({"--format", std::string(ProfileText(want.Profile)), "--out", out, source});
  ASSERT_EQ(run.Out, "row 1: Done\n") << run.Errors;
  EXPECT_EQ(run.ExitCode, 0);

  // The expected output name: the source's stem with the extension OutputExtension gives for the
  // profile.
  const fs::path output =
      fs::path(out) / (fs::path(source).stem().string() + OutputExtension(ProfileExtension(want.Profile)));
  // The conversion ran in the tool's process; this process needs the libraries loaded before it
  // opens the output.
  LoadLibraries();
  const InputContextPtr input = OpenMedia(output.string());
  ASSERT_TRUE(input) << output;
  // The whole source was converted, where the container tells its length.
  if (Seconds(*input) >= 0) {
    // A quarter second of slack around the source's length.
    EXPECT_NEAR(Seconds(*input), Seconds(*OpenMedia(source)), 0.25);
  }
  TStreams streams;
  for (unsigned i = 0; i < input->nb_streams; ++i) {
    const AVCodecParameters* par = input->streams[i]->codecpar;
    // try_emplace keeps the first stream of each type, so only that one is checked.
    streams.First.try_emplace(par->codec_type, par);
  }
  AVPacketPtr packet = MakePacket();
  // Reading every packet proves the streams carry data, not only headers; the counts are checked
  // per type below.
  while (ff::av_read_frame(input.get(), packet.get()) >= 0) {
    ++streams.Packets[input->streams[packet->stream_index]->codecpar->codec_type];
    ff::av_packet_unref(packet.get());
  }

  // Asserted first because operator[] below would insert a null entry for a missing audio stream.
  ASSERT_EQ(streams.First.count(AVMEDIA_TYPE_AUDIO), 1u);
  const AVCodecParameters* audio = streams.First[AVMEDIA_TYPE_AUDIO];
  EXPECT_STREQ(ff::avcodec_get_name(audio->codec_id), want.Audio);
  EXPECT_EQ(audio->sample_rate, want.SampleRate);
  // E.g. Mp3 (Channels 2) expects 2 from either source; IPod (Channels 0) expects the
  // sourceChannels passed in.
  EXPECT_EQ(audio->ch_layout.nb_channels, want.Channels ? want.Channels : sourceChannels);
  EXPECT_GT(streams.Packets[AVMEDIA_TYPE_AUDIO], 0);

  // Audio-only profiles must write no video stream at all.
  if (!want.Video) {
    EXPECT_EQ(streams.First.count(AVMEDIA_TYPE_VIDEO), 0u);
    return;
  }
  ASSERT_EQ(streams.First.count(AVMEDIA_TYPE_VIDEO), 1u);
  const AVCodecParameters* video = streams.First[AVMEDIA_TYPE_VIDEO];
  EXPECT_STREQ(ff::avcodec_get_name(video->codec_id), want.Video);
  // A 0 Width or Height expects the source's 640x360 unchanged.
  EXPECT_EQ(video->width, want.Width ? want.Width : SourceWidth);
  EXPECT_EQ(video->height, want.Height ? want.Height : SourceHeight);
  EXPECT_GT(streams.Packets[AVMEDIA_TYPE_VIDEO], 0);
}

// The row's name becomes the case's suffix, e.g.
// AllFormats/BatchProfilesTest.ConvertsARealVideoWithItsDefaults/Mp4.
std::string CaseName(const ::testing::TestParamInfo<TExpected>& info) { return info.param.Name; }

class BatchProfilesTest : public ::testing::TestWithParam<TExpected> {};

TEST_P(BatchProfilesTest, ConvertsARealVideoWithItsDefaults) {
  ConvertAndCheck(GetParam(), SharedMediaPath(VideoSource), SourceChannels);
}

INSTANTIATE_TEST_SUITE_P(AllFormats, BatchProfilesTest, ::testing::ValuesIn(Profiles), CaseName);

class BatchAudioProfilesTest : public ::testing::TestWithParam<TExpected> {};

TEST_P(BatchAudioProfilesTest, ConvertsARealAudioFileWithItsDefaults) {
  // The AAC source is stereo, hence 2 for rows that keep the channel count.
  ConvertAndCheck(GetParam(), SharedMediaPath(AudioSource), 2);
}

// The rows with no video stream, the only ones run against the audio-only source.
std::vector<TExpected> AudioProfiles() {
  std::vector<TExpected> audio;
  for (const TExpected& profile : Profiles)
    if (!profile.Video) audio.push_back(profile);
  return audio;
}

INSTANTIATE_TEST_SUITE_P(AudioFormats, BatchAudioProfilesTest, ::testing::ValuesIn(AudioProfiles()), CaseName);

}  // namespace
}  // namespace vx::test
