// Options that only one encoder or muxer knows ("vopt", "aopt", "muxopt"),
// the pixel formats a video output may take ("pix_fmts"), and sample rates
// that an encoder cannot write.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "EngineTestSupport.h"

namespace vx::test {
namespace {

std::string ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

AVPixelFormat VideoPixelFormat(const std::string& path) {
  const InputContextPtr input = OpenMediaFile(path);
  if (!input) return AV_PIX_FMT_NONE;
  for (unsigned i = 0; i < input->nb_streams; ++i)
    if (input->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_VIDEO)
      return static_cast<AVPixelFormat>(input->streams[i]->codecpar->format);
  return AV_PIX_FMT_NONE;
}

// The encoder gets its own options: libx264's crf steers the size, the mp4
// muxer's movflags puts the index in front of the pictures, and an option
// the encoder does not know is named in the log while the run goes on.
TEST(PrivateOptionsTest, ReachTheEncoderAndTheMuxer) {
  const std::string source = TestClipPath(TestClip::VideoAvi);
  int64_t videoBytes[2] = {};
  const char* crfs[2] = {"crf=12", "crf=45"};
  for (int i = 0; i < 2; ++i) {
    TTestTask task;
    const std::string out = OutputPath(std::string("private-crf-") + std::to_string(i) + ".mp4");
    const std::string result = RunConversion(task, source, out,
                                             {{"vcodec", "libx264"},
                                              {"vopt", crfs[i]},
                                              {"vopt", "b=0"},
                                              {"vopt", "no-such-option=1"},
                                              {"muxopt", "movflags=+faststart"},
                                              {"acodec", "aac"}});
    ASSERT_EQ(result, "") << crfs[i];
    videoBytes[i] = ReadPacketFacts(out).Video.Bytes;
    EXPECT_TRUE(task.Logged("the libx264 encoder did not use the options no-such-option=1"));
    EXPECT_FALSE(task.Logged("crf=")) << "crf was taken";
    EXPECT_FALSE(task.Logged("muxer did not use")) << "movflags was taken";
    const std::string bytes = ReadBytes(out);
    ASSERT_NE(bytes.find("moov"), std::string::npos);
    EXPECT_LT(bytes.find("moov"), bytes.find("mdat")) << "fast start: the index before the pictures";
  }
  EXPECT_GT(videoBytes[0], videoBytes[1] * 2) << "crf 12 keeps far more than crf 45";
}

TEST(PrivateOptionsTest, NeedANameAndAValue) {
  TTestTask task;
  for (const char* bad : {"crf", "=23", ""}) EXPECT_THROW(task.SetOption("vopt", bad), FFMpegException) << bad;
  EXPECT_THROW(task.SetOption("pix_fmts", "yuv420p,no-such-format"), FFMpegException);
  EXPECT_NO_THROW(task.SetOption("aopt", "application=audio"));
  EXPECT_NO_THROW(task.SetOption("vopt", "x265-params=log-level=error:aq-mode=2"));
  ASSERT_EQ(task.Options().Holders.EncoderPrivateOptions[AVMEDIA_TYPE_VIDEO].size(), 1u);
  EXPECT_EQ(task.Options().Holders.EncoderPrivateOptions[AVMEDIA_TYPE_VIDEO][0].second, "log-level=error:aq-mode=2");
}

// A 10-bit source stays 10-bit where the output allows it and the encoder
// writes it; "pix_fmt" forces one format; an 8-bit source stays 8-bit.
TEST(PrivateOptionsTest, PixelFormatsFollowTheSourcesDepth) {
  TestClipSpec deep;
  deep.formatName = "matroska";
  deep.seconds = 1.0;
  deep.videoCodec = "libx265";
  deep.pixelFormat = "yuv420p10le";
  deep.audioCodec = "";
  const std::string deepSource = MadeClip("private-deep-source.mkv", deep);
  const std::string plainSource = TestClipPath(TestClip::VideoAvi);
  struct Case {
    const char* name;
    const std::string* source;
    TOptionList options;
    AVPixelFormat expected;
  };
  const Case cases[] = {
      {"x265 deep", &deepSource, {{"vcodec", "libx265"}, {"pix_fmts", "yuv420p,yuv420p10le"}}, AV_PIX_FMT_YUV420P10LE},
      {"svt-av1 deep",
       &deepSource,
       {{"vcodec", "libsvtav1"}, {"pix_fmts", "yuv420p,yuv420p10le"}},
       AV_PIX_FMT_YUV420P10LE},
      {"x264 forced", &deepSource, {{"vcodec", "libx264"}, {"pix_fmt", "yuv420p"}}, AV_PIX_FMT_YUV420P},
      {"x265 plain", &plainSource, {{"vcodec", "libx265"}, {"pix_fmts", "yuv420p,yuv420p10le"}}, AV_PIX_FMT_YUV420P},
  };
  for (const Case& c : cases) {
    TTestTask task;
    const std::string out = OutputPath(std::string("private-depth-") + c.name + ".mkv");
    TOptionList options = c.options;
    options.emplace_back("an", "");
    ASSERT_EQ(RunConversion(task, *c.source, out, options), "") << c.name;
    EXPECT_EQ(VideoPixelFormat(out), c.expected) << c.name;
  }
}

// A run that fails after its encoders opened and before any picture reached
// them (here the muxer refuses its options) ends with its message: the
// libsvtav1 encoder is ended and closed, not left waiting for pictures.
TEST(PrivateOptionsTest, AFailureBeforeThePicturesEndsTheEncodersToo) {
  for (const char* codec : {"libsvtav1", "libx264"}) {
    TTestTask task;
    const std::string out = OutputPath(std::string("private-refused-") + codec + ".mp4");
    const std::string result =
        RunConversion(task, TestClipPath(TestClip::VideoAvi), out,
                      {{"vcodec", codec}, {"acodec", "aac"}, {"muxopt", "movflags=no-such-flag"}});
    EXPECT_NE(result.find("Could not write header"), std::string::npos) << codec << ": " << result;
  }
}

// A source whose video gives no picture at all (an AVI of headers only):
// every encoder's run ends with the reason, libsvtav1's too, whose threads
// would wait forever for the end of a stream that had no picture.
TEST(PrivateOptionsTest, AVideoWithoutPicturesEndsEveryEncoder) {
  const std::string source = SharedMediaPath("avi-mjpeg-320x240-header-stub.avi");
  if (source.empty()) GTEST_SKIP() << "the shared media folder is absent";
  for (const char* codec : {"libsvtav1", "libx264"}) {
    TTestTask task;
    const std::string out = OutputPath(std::string("no-pictures-") + codec + ".mkv");
    // Returning at all is the point; what the run says is the component's
    // to judge ("nothing could be decoded").
    RunConversion(task, source, out, {{"vcodec", codec}, {"an", ""}});
  }
}

// Text subtitles reach an encoder of text subtitles (WebVTT into WebM) with
// a style header, which those encoders need to open.
TEST(PrivateOptionsTest, TextSubtitlesOpenTheirEncoder) {
  const std::string source = SharedMediaPath("mkv-h264-320x240-aac-ac3-srt-subtitles.mkv");
  if (source.empty()) GTEST_SKIP() << "the shared media folder is absent";
  TTestTask task;
  const std::string out = OutputPath("private-subtitles.webm");
  ASSERT_EQ(RunConversion(task, source, out, {{"vcodec", "libvpx-vp9"}, {"acodec", "libopus"}, {"vopt", "cpu-used=8"}}),
            "");
  const InputContextPtr input = OpenMediaFile(out);
  ASSERT_TRUE(input);
  bool webvtt = false;
  for (unsigned i = 0; i < input->nb_streams; ++i)
    webvtt |= input->streams[i]->codecpar->codec_id == AV_CODEC_ID_WEBVTT;
  EXPECT_TRUE(webvtt);
}

// Copied subtitles that the container cannot store as they are end the run
// with a message that says so (mov_text exists only in MP4 files).
TEST(PrivateOptionsTest, CopiedSubtitlesTheContainerCannotHoldAreNamed) {
  const std::string source = SharedMediaPath("m4v-h264-aac-movtext-subtitle.m4v");
  if (source.empty()) GTEST_SKIP() << "the shared media folder is absent";
  TTestTask task;
  const std::string result = RunConversion(task, source, OutputPath("private-copied-subtitles.mkv"),
                                           {{"vcodec", "copy"}, {"acodec", "copy"}, {"scodec", "copy"}});
  EXPECT_EQ(result, "The matroska file cannot hold the source's mov_text subtitles as they are");
}

// MP3 cannot be written at 96000 Hz: the nearest rate it writes is used and
// the log says so.
TEST(PrivateOptionsTest, AnUnwritableSampleRateIsFittedAndLogged) {
  TTestTask task;
  const std::string out = OutputPath("private-rate.mp3");
  ASSERT_EQ(RunConversion(task, TestClipPath(TestClip::AudioWav), out,
                          {{"acodec", "libmp3lame"}, {"ar", "96000"}, {"ab", "128000"}}),
            "");
  EXPECT_EQ(ReadMediaFacts(out).SampleRate, 48000);
  EXPECT_TRUE(task.Logged("the libmp3lame encoder cannot write 96000 Hz; it writes 48000 Hz instead"));
}

}  // namespace
}  // namespace vx::test
