/*
 * Checks what opening media files does to a test task's options. Opening an input fills in picture
 * size, frame rate, audio format, duration and timestamp offset. Failed opens must leave an exact
 * error text, no open file and no output file on disk. Options set before an output is opened must
 * show up in the streams and encoder contexts it creates. Each test builds a fresh TTestTask,
 * opens an input with OpenInputFile before any output with OpenOutputFile, and reads results back
 * through Options(), ErrorText() and the file counts. Cases that need a clip from SharedMediaPath
 * are added only when that path is non-empty.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "EngineTestSupport.h"
#include "engine/MediaFiles.h"

using namespace vx;
using namespace vx::test;

namespace {

// Scans the streams in index order and returns the first whose codec parameters have the given
// media type, or nullptr when none matches.
const AVStream* FirstStream(const AVFormatContext* fc, AVMediaType type) {
  for (unsigned i = 0; i < fc->nb_streams; ++i)
    if (fc->streams[i]->codecpar->codec_type == type) return fc->streams[i];
  return nullptr;
}

}  // namespace

// A width of 0 marks an audio-only clip: its picture size, frame rate and aspect ratio are then
// not checked. Durations are in milliseconds.
TEST(InputFilesTest, InputsOpenWithTheirParameters) {
  struct Case {
    std::string path;
    int width, height, rate, channels;
    AVRational frameRate;
    int durationMs;
  };
  std::vector<Case> cases = {
      {TestClipPath(TestClip::VideoAvi), 320, 240, 44100, 2, {25, 1}, 2000},
      {TestClipPath(TestClip::MonoAvi), 160, 120, 22050, 1, {25, 1}, 2000},
      {TestClipPath(TestClip::AudioMp3), 0, 0, 44100, 2, {0, 0}, 2000},
  };
  // This case is added only when SharedMediaPath finds the clip, so the loop has three or four
  // cases depending on what is available.
  if (const std::string real = SharedMediaPath("mp4-h264-560x320-aac.mp4"); !real.empty())
    cases.push_back({real, 560, 320, 48000, 1, {30, 1}, 5500});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    TTestTask task;
    ASSERT_TRUE(task.OpenInputFile(c.path)) << task.ErrorText();
    EXPECT_EQ(task.InputFileCount(), 1);
    if (c.width) {
      EXPECT_EQ(task.Options().Video.FrameWidth, c.width);
      EXPECT_EQ(task.Options().Video.FrameHeight, c.height);
      // av_cmp_q compares rationals by value, so 50/2 would still equal 25/1. The streamed
      // numerator and denominator only show up when the check fails.
      EXPECT_EQ(av_cmp_q(task.Options().Video.FrameRate, c.frameRate), 0)
          << task.Options().Video.FrameRate.num << "/" << task.Options().Video.FrameRate.den;
      // The aspect ratio is expected to follow the picture size: for 320x240 it is 320/240 =
      // 1.333, within 0.01.
      EXPECT_NEAR(task.Options().Video.FrameAspectRatio, double(c.width) / c.height, 0.01);
    }
    EXPECT_EQ(task.Options().Audio.AudioSampleRate, c.rate);
    EXPECT_EQ(task.Options().Audio.AudioChannels, c.channels);
    // TotalDuration is in milliseconds and may differ from the clip length by up to 150 ms, for
    // example anywhere from 1850 to 2150 for a 2000 ms clip.
    EXPECT_NEAR(task.Options().Limits.TotalDuration, c.durationMs, 150);
    // With no start time set, the first input's offset must not be positive. The start-time test
    // below shows it becoming negative.
    EXPECT_LE(task.Options().Input.InputTsOffset[0], 0);
  }
}

// For each bad path, OpenInputFile must fail with the exact text, keep no input file, and still
// use up the pending vcodec name.
TEST(InputFilesTest, OpenFailuresNameTheFileAndKeepNothing) {
  const std::string missing = OutputPath("no-such-file.avi");
  const std::string notMedia = TestClipPath(TestClip::NotMedia);
  struct Case {
    std::string path;
    std::string error;
  };
  std::vector<Case> cases = {{missing, missing + ": no such file or directory"},
                             {notMedia, notMedia + ": Unknown format"}};
  if (const std::string noMoov = SharedMediaPath("mp4-broken-no-moov.mp4"); !noMoov.empty())
    cases.push_back({noMoov, noMoov + ": Unknown format"});
  for (const Case& c : cases) {
    TTestTask task;
    // The codec name is set before the failing open so the test can show it is cleared even though
    // no input was kept.
    task.SetOption("vcodec", "mpeg4");
    EXPECT_FALSE(task.OpenInputFile(c.path));
    EXPECT_EQ(task.ErrorText(), c.error);
    EXPECT_EQ(task.InputFileCount(), 0);
    EXPECT_TRUE(task.Options().Video.VideoCodecName.empty());  // used up by the attempt
  }
  TTestTask task;
  task.SetOption("acodec", "libmp3lame");  // an encoder only: no decoder of that name
  EXPECT_FALSE(task.OpenInputFile(TestClipPath(TestClip::VideoAvi)));
  // The failure comes from the decoder lookup, so the message names the decoder side, as
  // FindCodecId does in the option tests.
  EXPECT_EQ(task.ErrorText(), "Unknown decoder 'libmp3lame'");
}

TEST(InputFilesTest, StartTimeSeeksAndShiftsTheOffset) {
  TTestTask task;
  task.SetOption("ss", "1");
  ASSERT_TRUE(task.OpenInputFile(TestClipPath(TestClip::VideoAvi)));
  // The start time is consumed by the open and goes back to 0. Its 1 s shows up instead as an
  // input offset of -1000000 microseconds.
  EXPECT_EQ(task.Options().Input.StartTime, 0);
  EXPECT_EQ(task.Options().Input.InputTsOffset[0], -1000000);
  TTestTask copyTs;
  copyTs.SetOption("ss", "1");
  copyTs.SetOption("copyts", "");
  ASSERT_TRUE(copyTs.OpenInputFile(TestClipPath(TestClip::VideoAvi)));
  // With copyts the same start time leaves the offset at 0.
  EXPECT_EQ(copyTs.Options().Input.InputTsOffset[0], 0);
  // A recording time afterwards replaces the input's duration.
  copyTs.SetOption("t", "0.5");
  // The recording time is set in seconds and TotalDuration is read in milliseconds, so 0.5 becomes
  // 500.
  EXPECT_EQ(copyTs.Options().Limits.TotalDuration, 500);
}

TEST(InputFilesTest, VideoDisabledBeforeTheInputIsDiscardedAndNotOutput) {
  TTestTask task;
  task.SetOption("vn", "");
  ASSERT_TRUE(task.OpenInputFile(TestClipPath(TestClip::VideoAvi)));
  // The video stream must exist in this clip, since the result of FirstStream is dereferenced
  // directly. vn set before the open marks it AVDISCARD_ALL.
  EXPECT_EQ(FirstStream(task.Options().Input.InputFiles[0].get(), AVMEDIA_TYPE_VIDEO)->discard, AVDISCARD_ALL);
  ASSERT_TRUE(task.OpenOutputFile(OutputPath("vn.avi"))) << task.ErrorText();
  // Because the input's video stream was discarded, the output gets no video stream but still gets
  // one for audio.
  EXPECT_EQ(FirstStream(task.Options().Output.OutputFiles[0].get(), AVMEDIA_TYPE_VIDEO), nullptr);
  EXPECT_NE(FirstStream(task.Options().Output.OutputFiles[0].get(), AVMEDIA_TYPE_AUDIO), nullptr);
}

TEST(OutputFilesTest, AudioOnlyInputGivesNoVideoStream) {
  TTestTask task;
  ASSERT_TRUE(task.OpenInputFile(TestClipPath(TestClip::AudioMp3)));
  ASSERT_TRUE(task.OpenOutputFile(OutputPath("audio-only.avi"))) << task.ErrorText();
  // An MP3 input gives the output exactly one stream, and it is audio.
  EXPECT_EQ(task.Options().Output.OutputFiles[0]->nb_streams, 1u);
  EXPECT_EQ(task.Options().Output.OutputFiles[0]->streams[0]->codecpar->codec_type, AVMEDIA_TYPE_AUDIO);
}

TEST(OutputFilesTest, VideoStreamParameters) {
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> options;
    int width, height;
    AVRational timeBase;
    AVRational sampleAspect;
    AVPixelFormat pixelFormat;
  };
  // The expected sample aspect ratios keep the input's display shape of 4:3. With 8+8 pad lines
  // the frame is 320x256, and 16/15 × 320/256 = 4/3. With s=720x576 and aspect=4:3, (4/3) /
  // (720/576) = 16/15. For mpeg1video, r=29 becomes a time base of 1001/30000.
  const Case cases[] = {
      {"plain.avi", {}, 320, 240, {1, 25}, {1, 1}, AV_PIX_FMT_YUV420P},
      // The input's 4:3 shape is kept on the padded frame.
      {"pads.avi",
       {{"s", "320x240"}, {"padtop", "8"}, {"padbottom", "8"}},
       320,
       256,
       {1, 25},
       {16, 15},
       AV_PIX_FMT_YUV420P},
      {"aspect.avi", {{"s", "720x576"}, {"aspect", "4:3"}}, 720, 576, {1, 25}, {16, 15}, AV_PIX_FMT_YUV420P},
      // The nearest rate the encoder supports, compared exactly.
      {"rate.mpg", {{"vcodec", "mpeg1video"}, {"r", "29"}}, 320, 240, {1001, 30000}, {1, 1}, AV_PIX_FMT_YUV420P},
      // A pixel format the encoder lacks falls back to its first.
      {"huffyuv.avi", {{"vcodec", "huffyuv"}}, 320, 240, {1, 25}, {1, 1}, AV_PIX_FMT_YUV422P},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TTestTask task;
    ASSERT_TRUE(task.OpenInputFile(TestClipPath(TestClip::VideoAvi)));
    // Options are applied after the input is open. A vcodec set before OpenInputFile is used up by
    // that open, as the failure test shows.
    for (const auto& [name, value] : c.options) task.SetOption(name, value);
    ASSERT_TRUE(task.OpenOutputFile(OutputPath(c.name))) << task.ErrorText();
    ASSERT_FALSE(task.Options().Output.OutputCodecs[0].empty());
    // The first codec entry of output 0 is expected to be the video encoder, because the input
    // clip lists its video stream first.
    const AVCodecContext* enc = task.Options().Output.OutputCodecs[0][0].Encoder.get();
    EXPECT_EQ(enc->codec_type, AVMEDIA_TYPE_VIDEO);
    EXPECT_EQ(enc->width, c.width);
    EXPECT_EQ(enc->height, c.height);
    EXPECT_EQ(av_cmp_q(enc->time_base, c.timeBase), 0) << enc->time_base.num << "/" << enc->time_base.den;
    EXPECT_EQ(av_cmp_q(enc->sample_aspect_ratio, c.sampleAspect), 0)
        << enc->sample_aspect_ratio.num << "/" << enc->sample_aspect_ratio.den;
    EXPECT_EQ(enc->pix_fmt, c.pixelFormat);
  }
}

// Stream options set after the input are consumed by the output stream they configure. alang ends
// up in the audio stream's metadata and is then cleared. vcodec=copy marks the video codec entry
// as StreamCopy and resets the VideoStreamCopy option.
TEST(OutputFilesTest, StreamOptionsAreConsumedByTheirStream) {
  TTestTask task;
  ASSERT_TRUE(task.OpenInputFile(TestClipPath(TestClip::VideoAvi)));
  task.SetOption("alang", "english");
  task.SetOption("vcodec", "copy");
  task.SetOption("pass", "2");
  // rc_override holds entries separated by '/', each of the form start,end,q. A positive q is
  // stored as a qscale, for example 5. A negative q becomes a quality factor, so -50 gives 0.5
  // (see the checks below).
  task.SetOption("rc_override", "0,100,5/200,300,-50");
  ASSERT_TRUE(task.OpenOutputFile(OutputPath("options.avi"))) << task.ErrorText();
  EXPECT_TRUE(task.Options().Output.OutputCodecs[0][0].StreamCopy);
  EXPECT_EQ(task.Options().Video.VideoStreamCopy, 0);
  const AVStream* audio = FirstStream(task.Options().Output.OutputFiles[0].get(), AVMEDIA_TYPE_AUDIO);
  ASSERT_NE(audio, nullptr);
  // The language "english" is stored in the stream metadata as the three-letter code "eng".
  EXPECT_STREQ(ff::av_dict_get(audio->metadata, "language", nullptr, 0)->value, "eng");
  EXPECT_TRUE(task.Options().Audio.AudioLanguage.empty());

  TTestTask pass;
  ASSERT_TRUE(pass.OpenInputFile(TestClipPath(TestClip::VideoAvi)));
  pass.SetOption("pass", "2");
  pass.SetOption("rc_override", "0,100,5/200,300,-50");
  ASSERT_TRUE(pass.OpenOutputFile(OutputPath("pass.avi"))) << pass.ErrorText();
  const AVCodecContext* enc = pass.Options().Output.OutputCodecs[0][0].Encoder.get();
  // pass=2 sets the second-pass flag on the encoder context.
  EXPECT_TRUE(enc->flags & AV_CODEC_FLAG_PASS2);
  ASSERT_EQ(enc->rc_override_count, 2);
  EXPECT_EQ(enc->rc_override[0].qscale, 5);
  EXPECT_FLOAT_EQ(enc->rc_override[1].quality_factor, 0.5f);

  TTestTask bad;
  ASSERT_TRUE(bad.OpenInputFile(TestClipPath(TestClip::VideoAvi)));
  // An entry with only two fields cannot be parsed. The whole output open then fails inside
  // new_video_stream, keeping no output file and writing nothing to disk.
  bad.SetOption("rc_override", "0,100");
  EXPECT_FALSE(bad.OpenOutputFile(OutputPath("bad-rc.avi")));
  EXPECT_EQ(bad.ErrorText(), "new_video_stream fail: error parsing rc_override");
  EXPECT_EQ(bad.OutputFileCount(), 0);
  EXPECT_FALSE(std::filesystem::exists(OutputPath("bad-rc.avi")));
}

TEST(OutputFilesTest, SetUpFailuresLeaveNothingBehind) {
  const std::string unknown = OutputPath("out.xyz");
  const std::string noFolder = OutputPath("missing-folder/out.avi");
  // The folder is removed first so that the missing-folder case holds even if an earlier run
  // created it.
  std::filesystem::remove_all(std::filesystem::path(noFolder).parent_path());
  struct Case {
    std::string path;
    std::string error;
  };
  const Case cases[] = {
      {unknown, "Unable to find a suitable output format for '" + unknown + "'"},
      {noFolder, "Could not open '" + noFolder + "' (No such file or directory)"},
  };
  // Each setup failure must leave no output file open, OutputFormat null and no file at the path.
  for (const Case& c : cases) {
    TTestTask task;
    ASSERT_TRUE(task.OpenInputFile(TestClipPath(TestClip::VideoAvi)));
    EXPECT_FALSE(task.OpenOutputFile(c.path));
    EXPECT_EQ(task.ErrorText(), c.error);
    EXPECT_EQ(task.OutputFileCount(), 0);
    EXPECT_EQ(task.Options().Output.OutputFormat, nullptr);
    EXPECT_FALSE(std::filesystem::exists(c.path));
  }
  // For the image-number error code, OpenErrorText's message includes the hint about '%d'.
  EXPECT_NE(OpenErrorText("x", kImageNumberError).find("Use '%d' to specify the image number"), std::string::npos);
}

TEST(OutputFilesTest, AnEncoderOpenFailureNamesOnlyTheFiguresItWasGiven) {
  // The libraries are loaded before EncoderOpenReason is called, which words AVERROR(EINVAL) as
  // "Invalid argument".
  LoadLibraries();
  struct TCase {
    TEncoderGiven Given;
    std::string Reason;
  };
  // Only non-zero figures are named. For audio these are the sample rate, then the channel count,
  // with the singular "channel" for 1. For video it is the picture size as width x height. When
  // every figure is 0, only the error text remains.
  const TCase cases[] = {
      {{AVMEDIA_TYPE_AUDIO, 44100, 2, 0, 0}, "Invalid argument; the encoder was given 44100 Hz, 2 channels"},
      {{AVMEDIA_TYPE_AUDIO, 8000, 1, 0, 0}, "Invalid argument; the encoder was given 8000 Hz, 1 channel"},
      {{AVMEDIA_TYPE_AUDIO, 22050, 0, 0, 0}, "Invalid argument; the encoder was given 22050 Hz"},
      {{AVMEDIA_TYPE_AUDIO, 0, 0, 0, 0}, "Invalid argument"},
      {{AVMEDIA_TYPE_VIDEO, 0, 0, 320, 240}, "Invalid argument; the encoder was given a 320x240 picture"},
      {{AVMEDIA_TYPE_VIDEO, 0, 0, 0, 0}, "Invalid argument"},
  };
  for (const TCase& c : cases) EXPECT_EQ(EncoderOpenReason(c.Given, AVERROR(EINVAL)), c.Reason);
}
