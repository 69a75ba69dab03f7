/*
 * Runs the conversion engine end to end and checks what it writes. Each test drives a TTestTask,
 * mostly through RunConversion, on a built-in test clip, a generated clip or an optional shared
 * media file. It then reads the output back with ReadMediaFacts or ReadPacketFacts and compares
 * codecs, picture size, sample rate, channels, duration or packet spans. TConversion pairs an
 * option list with the facts its output must show, and ExpectConverted checks one such pair.
 * Failure tests compare the engine's returned message word for word.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>

#include "EngineTestSupport.h"

using namespace vx;
using namespace vx::test;

namespace {

// One conversion case: the output name, the engine options as name and value pairs in the order
// given, and the expected output facts. Width and height are checked only when video is not
// AV_CODEC_ID_NONE, and sampleRate and channels only when audio is not.
struct TConversion {
  const char* output;
  std::vector<std::pair<std::string, std::string>> options;
  AVCodecID video;  // AV_CODEC_ID_NONE: no video expected
  int width, height;
  AVCodecID audio;
  int sampleRate, channels;
};

// An empty string from RunConversion means success. Its ASSERTs return from this helper only, so a
// failed case inside a caller's loop does not stop the cases after it. SCOPED_TRACE tags every
// failure with the output and input names.
void ExpectConverted(const TConversion& c, const std::string& input, double duration) {
  SCOPED_TRACE(std::string(c.output) + " from " + input);
  const std::string output = OutputPath(c.output);
  TTestTask task;
  ASSERT_EQ(RunConversion(task, input, output, c.options), "");
  const TMediaFacts facts = ReadMediaFacts(output);
  ASSERT_TRUE(facts.Opened);
  EXPECT_EQ(facts.Video, c.video);
  if (c.video != AV_CODEC_ID_NONE) {
    EXPECT_EQ(facts.Width, c.width);
    EXPECT_EQ(facts.Height, c.height);
  }
  EXPECT_EQ(facts.Audio, c.audio);
  if (c.audio != AV_CODEC_ID_NONE) {
    EXPECT_EQ(facts.SampleRate, c.sampleRate);
    EXPECT_EQ(facts.Channels, c.channels);
  }
  // The tolerance is the larger of 0.25 s and 6% of the duration. For the 2-second clip that is
  // 0.25, so 1.75 to 2.25 s passes; for 10 s it is 0.6.
  EXPECT_NEAR(facts.DurationSeconds, duration, std::max(0.25, duration * 0.06));
}

// The option sets the output profiles give the engine (old encoder names included).
const std::vector<TConversion>& ProfileConversions() {
  // The table is built once, on the first call. Entries with 'vn' pass it with an empty value and
  // expect no video stream. Entries without 'ar' or 'ac' expect 44100 Hz and two channels.
  static const std::vector<TConversion> conversions = {
      {"avi-mpeg4.avi",
       {{"vcodec", "mpeg4"},
        {"acodec", "libmp3lame"},
        {"s", "320x240"},
        {"b", "768000"},
        {"ab", "128000"},
        {"ar", "44100"},
        {"ac", "2"}},
       AV_CODEC_ID_MPEG4,
       320,
       240,
       AV_CODEC_ID_MP3,
       44100,
       2},
      {"avi-xvid.avi",
       {{"vcodec", "libxvid"}, {"acodec", "libmp3lame"}, {"s", "320x240"}},
       AV_CODEC_ID_MPEG4,
       320,
       240,
       AV_CODEC_ID_MP3,
       44100,
       2},
      {"mp4-h264.mp4",
       {{"vcodec", "libx264"}, {"acodec", "libfaac"}, {"s", "320x240"}, {"ar", "48000"}},
       AV_CODEC_ID_H264,
       320,
       240,
       AV_CODEC_ID_AAC,
       48000,
       2},
      {"flv.flv",
       {{"vcodec", "flv"}, {"acodec", "libmp3lame"}, {"s", "320x240"}, {"ar", "22050"}},
       AV_CODEC_ID_FLV1,
       320,
       240,
       AV_CODEC_ID_MP3,
       22050,
       2},
      {"wmv.wmv",
       {{"vcodec", "wmv2"}, {"acodec", "wmav2"}, {"s", "320x240"}},
       AV_CODEC_ID_WMV2,
       320,
       240,
       AV_CODEC_ID_WMAV2,
       44100,
       2},
      {"mpeg1.mpg",
       {{"vcodec", "mpeg1video"}, {"acodec", "mp2"}, {"s", "352x288"}},
       AV_CODEC_ID_MPEG1VIDEO,
       352,
       288,
       AV_CODEC_ID_MP2,
       44100,
       2},
      {"mpeg2.mpg",
       {{"vcodec", "mpeg2video"}, {"acodec", "ac3"}, {"s", "640x480"}, {"ar", "48000"}},
       AV_CODEC_ID_MPEG2VIDEO,
       640,
       480,
       AV_CODEC_ID_AC3,
       48000,
       2},
      {"mobile.3gp",
       {{"vcodec", "h263"}, {"acodec", "libamr_nb"}, {"s", "176x144"}, {"ar", "8000"}, {"ac", "1"}, {"ab", "12200"}},
       AV_CODEC_ID_H263,
       176,
       144,
       AV_CODEC_ID_AMR_NB,
       8000,
       1},
      {"real.rm",
       {{"vcodec", "rv10"}, {"acodec", "ac3"}, {"s", "320x240"}, {"ar", "48000"}},
       AV_CODEC_ID_RV10,
       320,
       240,
       AV_CODEC_ID_AC3,
       48000,
       2},
      {"quicktime.mov",
       {{"vcodec", "mpeg4"}, {"acodec", "libfaac"}, {"s", "320x240"}},
       AV_CODEC_ID_MPEG4,
       320,
       240,
       AV_CODEC_ID_AAC,
       44100,
       2},
      {"msmpeg4.avi",
       {{"vcodec", "msmpeg4"}, {"acodec", "libmp3lame"}, {"s", "320x240"}},
       AV_CODEC_ID_MSMPEG4V3,
       320,
       240,
       AV_CODEC_ID_MP3,
       44100,
       2},
      {"raw.avi",
       {{"vcodec", "rawvideo"}, {"acodec", "pcm_s16le"}, {"s", "160x120"}},
       AV_CODEC_ID_RAWVIDEO,
       160,
       120,
       AV_CODEC_ID_PCM_S16LE,
       44100,
       2},
      {"audio.mp3",
       {{"vn", ""}, {"acodec", "libmp3lame"}, {"ab", "128000"}},
       AV_CODEC_ID_NONE,
       0,
       0,
       AV_CODEC_ID_MP3,
       44100,
       2},
      {"audio.wav",
       {{"vn", ""}, {"acodec", "pcm_s16le"}, {"ar", "22050"}, {"ac", "1"}},
       AV_CODEC_ID_NONE,
       0,
       0,
       AV_CODEC_ID_PCM_S16LE,
       22050,
       1},
      {"audio.ogg", {{"vn", ""}, {"acodec", "vorbis"}}, AV_CODEC_ID_NONE, 0, 0, AV_CODEC_ID_VORBIS, 44100, 2},
      {"audio.aac", {{"vn", ""}, {"acodec", "libfaac"}}, AV_CODEC_ID_NONE, 0, 0, AV_CODEC_ID_AAC, 44100, 2},
      {"audio.m4a",
       {{"vn", ""}, {"acodec", "libfaac"}, {"ac", "1"}},
       AV_CODEC_ID_NONE,
       0,
       0,
       AV_CODEC_ID_AAC,
       44100,
       1},
      {"audio.ac3",
       {{"vn", ""}, {"acodec", "ac3"}, {"ar", "48000"}},
       AV_CODEC_ID_NONE,
       0,
       0,
       AV_CODEC_ID_AC3,
       48000,
       2},
      {"audio.mp2", {{"vn", ""}, {"acodec", "mp2"}}, AV_CODEC_ID_NONE, 0, 0, AV_CODEC_ID_MP2, 44100, 2},
      {"audio.wma", {{"vn", ""}, {"acodec", "wmav2"}}, AV_CODEC_ID_NONE, 0, 0, AV_CODEC_ID_WMAV2, 44100, 2},
      {"audio.amr",
       {{"vn", ""}, {"acodec", "libamr_nb"}, {"ar", "8000"}, {"ac", "1"}, {"ab", "12200"}},
       AV_CODEC_ID_NONE,
       0,
       0,
       AV_CODEC_ID_AMR_NB,
       8000,
       1},
  };
  return conversions;
}

}  // namespace

// Every profile converts the same 2-second AVI test clip, so each output must last about 2 s.
TEST(TranscodeTest, ProfileOptionSetsConvertTheTestClip) {
  for (const TConversion& c : ProfileConversions()) ExpectConverted(c, TestClipPath(TestClip::VideoAvi), 2.0);
}

TEST(TranscodeTest, RealFilesConvert) {
  struct Case {
    const char* file;
    double duration;
  };
  // A duration of 0 means the check uses the source's own duration as ReadMediaFacts reports it;
  // only the MP4 has a fixed expectation of 5.5 s.
  const Case files[] = {{"mp4-h264-560x320-aac.mp4", 5.5},
                        {"ogg-theora-560x320-vorbis.ogv", 0},
                        {"flv-flv1-320x240-mp3.flv", 0},
                        {"vob-mpeg2-720x480-ac3.vob", 0},
                        {"mov-h264-640x480-aac-vfr.mov", 0}};
  // Template copied for each file; its sample rate and channel count are overwritten from the
  // source before use.
  const TConversion avi{"real.avi",
                        {{"vcodec", "mpeg4"}, {"acodec", "libmp3lame"}, {"s", "320x240"}},
                        AV_CODEC_ID_MPEG4,
                        320,
                        240,
                        AV_CODEC_ID_MP3,
                        44100,
                        2};
  int present = 0;
  for (const Case& f : files) {
    const std::string path = SharedMediaPath(f.file);
    // Files not present are skipped; present counts the ones found, so the test skips only when
    // none was there.
    if (path.empty()) continue;
    ++present;
    const TMediaFacts source = ReadMediaFacts(path);
    ASSERT_TRUE(source.Opened) << path;
    TConversion c = avi;
    c.sampleRate = source.SampleRate;
    // Channels are capped at two, so a six-channel source is expected as stereo and a mono source
    // stays mono. The same figure is passed as 'ac', so the request and the expectation agree.
    c.channels = std::min(source.Channels, 2);
    // Asking for the source's own rate makes the expected rate equal to the one just read.
    c.options.push_back({"ar", std::to_string(source.SampleRate)});
    c.options.push_back({"ac", std::to_string(c.channels)});
    // A nonzero table duration wins; zero falls back to the source's measured duration.
    ExpectConverted(c, path, f.duration ? f.duration : source.DurationSeconds);
  }
  if (present == 0) GTEST_SKIP() << "shared media not present";
}

// Music files carry their cover as a one-picture video stream. Into a video
// format they give their sound alone, not a broken film of the cover.
TEST(TranscodeTest, CoverPicturesAreNotVideo) {
  // Three music files that each carry a cover picture.
  const char* const files[] = {"mp3-with-cover-art-48k.mp3", "wav-pcm16-with-id3-cover.wav",
                               "m4a-aac-44k-stereo-cover.m4a"};
  int present = 0;
  for (const char* file : files) {
    const std::string path = SharedMediaPath(file);
    if (path.empty()) continue;
    ++present;
    const TMediaFacts source = ReadMediaFacts(path);
    ASSERT_TRUE(source.Opened) << path;
    // 'vcodec' asks for MPEG-4 video, yet the expected video is AV_CODEC_ID_NONE: the cover must
    // not turn into a video stream, only the sound is written.
    const TConversion avi{"cover.avi",
                          {{"vcodec", "mpeg4"}, {"acodec", "libmp3lame"}, {"ar", "44100"}, {"ac", "2"}},
                          AV_CODEC_ID_NONE,
                          0,
                          0,
                          AV_CODEC_ID_MP3,
                          44100,
                          2};
    // The output must last as long as the music, not as long as a single picture.
    ExpectConverted(avi, path, source.DurationSeconds);
  }
  if (present == 0) GTEST_SKIP() << "shared media not present";
}

// Audio packets whose millisecond time stamps overlap a little must not send
// time backwards to the encoder, or a strict muxer (FLV) refuses the file.
TEST(TranscodeTest, OverlappingAudioTimeStampsConvert) {
  // The whole test skips when this one file is absent.
  const std::string path = SharedMediaPath("wma-wmav2-48k-stereo.wma");
  if (path.empty()) GTEST_SKIP() << "shared media not present";
  const TMediaFacts source = ReadMediaFacts(path);
  ASSERT_TRUE(source.Opened) << path;
  // The output is expected to hold no video, and its audio is resampled to 22050 Hz MP3 for the
  // FLV muxer.
  const TConversion flv{
      "overlap.flv", {{"acodec", "libmp3lame"}, {"ar", "22050"}}, AV_CODEC_ID_NONE, 0, 0, AV_CODEC_ID_MP3, 22050, 2};
  // Passing means the FLV muxer accepted every packet and the length matches the source.
  ExpectConverted(flv, path, source.DurationSeconds);
}

// Files that lead with empty streams of a kind: the stream that holds the
// content feeds the output (three video streams of which only the third has
// pictures; nine sound streams of which the first holds four frames).
TEST(TranscodeTest, LeadingEmptyStreamsAreNotTheSource) {
  // video selects whether the output's video or audio packets are measured; atLeastSeconds is the
  // shortest span those packets may cover.
  struct TCase {
    const char* file;
    const char* output;
    TOptionList options;
    bool video;
    double atLeastSeconds;
  };
  // The WMV needs at least 2.5 s of video and the SWF at least 4 s of audio. If an empty leading
  // stream had been chosen, the span would fall short.
  const TCase cases[] = {
      {"wmv-truncated-wmv1-200x150-multi-video.wmv",
       "multi-video.mp4",
       {{"vcodec", "mpeg4"}, {"acodec", "aac"}},
       true,
       2.5},
      {"swf-nine-audio-streams-mp3-pcm.swf", "nine-audio.mp3", {{"acodec", "libmp3lame"}}, false, 4.0},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.file);
    const std::string source = SharedMediaPath(c.file);
    // Missing files are skipped without GTEST_SKIP, so with neither present the test passes having
    // checked nothing.
    if (source.empty()) continue;
    const std::string output = OutputPath(c.output);
    TTestTask task;
    ASSERT_EQ(RunConversion(task, source, output, c.options), "");
    const TPacketFacts facts = ReadPacketFacts(output);
    const TStreamPackets& stream = c.video ? facts.Video : facts.Audio;
    // The span runs from the first packet to the end of the last, in seconds.
    EXPECT_GE(stream.End - stream.First, c.atLeastSeconds);
  }
}

// A phone's variable-rate clip: its container's base rate is 600 for about
// 17 pictures a second. The output keeps the pictures, not 600 a second.
TEST(TranscodeTest, VariableRateClipKeepsItsPictureRate) {
  // Skips when the phone clip is absent.
  const std::string source = SharedMediaPath("mov-h264-640x480-aac-vfr.mov");
  if (source.empty()) GTEST_SKIP() << "shared media not present";
  const std::string output = OutputPath("variable-rate.mp4");
  TTestTask task;
  ASSERT_EQ(RunConversion(task, source, output, {{"vcodec", "mpeg4"}, {"acodec", "aac"}}), "");
  const TPacketFacts facts = ReadPacketFacts(output);
  // 123 pictures ending near 7.35 s is about 16.7 a second. Taking the base rate of 600 as the
  // picture rate would give about 600 × 7.35 ≈ 4410 packets.
  EXPECT_NEAR(facts.Video.Count, 123, 2);  // the source's pictures
  EXPECT_NEAR(facts.Video.End, 7.35, 0.15);
}

TEST(TranscodeTest, AudioOnlySourcesConvertToAudioFormats) {
  // WAV to MP3 with no rate or channel options, expected as 44100 Hz stereo.
  const TConversion mp3{"from-wav.mp3", {{"acodec", "libmp3lame"}}, AV_CODEC_ID_NONE, 0, 0, AV_CODEC_ID_MP3, 44100, 2};
  ExpectConverted(mp3, TestClipPath(TestClip::AudioWav), 2.0);
  // MP3 to WAV, downmixed to mono and resampled to 8000 Hz.
  const TConversion wav{"from-mp3.wav",
                        {{"acodec", "pcm_s16le"}, {"ac", "1"}, {"ar", "8000"}},
                        AV_CODEC_ID_NONE,
                        0,
                        0,
                        AV_CODEC_ID_PCM_S16LE,
                        8000,
                        1};
  ExpectConverted(wav, TestClipPath(TestClip::AudioMp3), 2.0);
}

TEST(TranscodeTest, StreamCopyKeepsTheCodecs) {
  // Stream copy must keep the test clip's MPEG-4 320x240 video and MP2 audio unchanged.
  const TConversion copy{
      "copy.avi", {{"vcodec", "copy"}, {"acodec", "copy"}}, AV_CODEC_ID_MPEG4, 320, 240, AV_CODEC_ID_MP2, 44100, 2};
  ExpectConverted(copy, TestClipPath(TestClip::VideoAvi), 2.0);
  TTestTask task;
  // Changing volume needs decoded audio, so it is refused together with audio copy, and the
  // message says why.
  EXPECT_EQ(RunConversion(task, TestClipPath(TestClip::VideoAvi), OutputPath("copy-vol.avi"),
                          {{"acodec", "copy"}, {"vol", "512"}}),
            "-acodec copy and -vol are incompatible (frames are not decoded)");
}

TEST(TranscodeTest, StopMidwayLeavesACompletePlayableFile) {
  // A 20-second clip makes the conversion last long enough to be stopped partway.
  const std::string input = OutputPath("long-source.avi");
  TestClipSpec spec;
  spec.seconds = 20;
  std::string error;
  ASSERT_TRUE(WriteTestClip(spec, input, error)) << error;
  const std::string output = OutputPath("stopped.mp4");
  TTestTask task;
  // Runs by hand instead of through RunConversion so the callbacks can be installed before the
  // thread starts.
  ASSERT_TRUE(task.OpenInputFile(input));
  task.SetOption("vcodec", "libx264");
  task.SetOption("acodec", "libfaac");
  ASSERT_TRUE(task.OpenOutputFile(output));
  TRunLatch latch;
  std::atomic<int> progress{0};
  std::atomic<int> terminations{0};
  task.ProgressPeriod = 1000;
  task.OnProgress = [&](int frame, int, int, float, float, int64_t, int total) {
    // total is the source length in milliseconds: 20 s gives 20000.
    EXPECT_NEAR(total, 20000, 50);
    // Only reports that have encoded at least one frame count toward the three awaited below.
    if (frame > 0) latch.Raise(progress);
  };
  task.OnTerminate = [&] { latch.Raise(terminations); };
  // The returned thread is resumed only after the callbacks and options are in place.
  TFFmpegThread* thread = task.Start(true);
  ASSERT_NE(thread, nullptr);
  thread->Resume();
  // Waiting for termination too keeps the test from hanging if the conversion ends before three
  // reports arrive.
  ASSERT_TRUE(latch.WaitUntil([&] { return progress >= 3 || terminations > 0; }));
  // Stop is followed by a wait for OnTerminate, so the checks below see the task's final state.
  task.Stop();
  ASSERT_TRUE(latch.WaitUntil([&] { return terminations > 0; }));
  // A stopped task is not finished, yet it raised no exception.
  EXPECT_FALSE(task.Finished());
  EXPECT_FALSE(task.ExceptionRaised()) << task.ExceptionMessage();
  const TMediaFacts facts = ReadMediaFacts(output);
  ASSERT_TRUE(facts.Opened);  // the trailer (the index of an MP4) was written
  EXPECT_EQ(facts.Video, AV_CODEC_ID_H264);
  EXPECT_GT(facts.DurationSeconds, 0.0);
  // Under 19 s shows the stop came before the end of the 20-second source.
  EXPECT_LT(facts.DurationSeconds, 19.0);
}

TEST(TranscodeTest, FailuresEndTheTaskWithTheirMessage) {
  TTestTask header;
  // PCM audio in an MP4 fails when the header is written, and that message is returned.
  EXPECT_EQ(RunConversion(header, TestClipPath(TestClip::VideoAvi), OutputPath("pcm.mp4"), {{"acodec", "pcm_s16le"}}),
            "Could not write header for output file #0 (incorrect codec parameters ?) (Invalid argument)");
  EXPECT_TRUE(header.Logged("Could not write header"));
  // The check fails only if an output exists with zero size; no output at all, or a nonempty one,
  // passes.
  EXPECT_FALSE(std::filesystem::exists(OutputPath("pcm.mp4")) &&
               std::filesystem::file_size(OutputPath("pcm.mp4")) == 0);

  // An encoder that refuses what it is given says what that was.
  TTestTask h263;
  // The H.263 encoder refuses 320x240, and the message names the picture size it was given.
  EXPECT_EQ(RunConversion(h263, TestClipPath(TestClip::VideoAvi), OutputPath("h263.avi"), {{"vcodec", "h263"}}),
            "Error while opening codec for output stream #0.0 - maybe incorrect parameters such as bit_rate, rate, "
            "width or height (Invalid argument; the encoder was given a 320x240 picture)");
  // A failed open frees the encoder's channel layout: the figures are those
  // it was given (the AMR-NB encoder takes 8000 Hz only).
  TTestTask amr;
  // The message reports the rate and channels passed to the encoder, 44100 Hz and 2 channels,
  // which it refuses.
  EXPECT_EQ(RunConversion(amr, TestClipPath(TestClip::AudioWav), OutputPath("rate.amr"),
                          {{"acodec", "libamr_nb"}, {"ar", "44100"}}),
            "Error while opening codec for output stream #0.0 - maybe incorrect parameters such as bit_rate, rate, "
            "width or height (Function not implemented; the encoder was given 44100 Hz, 2 channels)");

  TTestTask noOutput;
  ASSERT_TRUE(noOutput.OpenInputFile(TestClipPath(TestClip::VideoAvi)));
  // With no output opened, Start records the error, which ExceptionMessage returns.
  noOutput.Start(false);
  EXPECT_EQ(noOutput.ExceptionMessage(), "Must supply at least one output file");

  TTestTask maps;
  // The message names stream #0.2, the first map given.
  EXPECT_EQ(
      RunConversion(maps, TestClipPath(TestClip::VideoAvi), OutputPath("maps.avi"), {{"map", "0.2"}, {"map", "0.1"}}),
      "Could not find input stream #0.2");

  // A disk that fills up fails the task with the reason instead of ending
  // it as finished.
  TTestTask full;
  // Every write to /dev/full fails with no space left. The name has no extension, so the format is
  // given with 'f'.
  const std::string message = RunConversion(full, TestClipPath(TestClip::VideoAvi), "/dev/full", {{"f", "avi"}});
  EXPECT_NE(message.find("No space left on device"), std::string::npos) << message;
  // A write failure must not leave the task marked finished.
  EXPECT_FALSE(full.Finished());
}

TEST(TranscodeTest, DamagedInputStillConverts) {
  // The damaged AVI must still yield some output; over 0.3 s is the least accepted.
  const TConversion c{"from-truncated.avi",
                      {{"vcodec", "mpeg4"}, {"acodec", "mp2"}},
                      AV_CODEC_ID_MPEG4,
                      320,
                      240,
                      AV_CODEC_ID_MP2,
                      44100,
                      2};
  const std::string output = OutputPath(c.output);
  TTestTask task;
  ASSERT_EQ(RunConversion(task, TestClipPath(TestClip::TruncatedAvi), output, c.options), "");
  const TMediaFacts facts = ReadMediaFacts(output);
  EXPECT_TRUE(facts.Opened);
  EXPECT_GT(facts.DurationSeconds, 0.3);
}

// Records every progress report so each can be checked after the run.
TEST(TranscodeTest, ProgressReportsAudioOnlyWithoutFrames) {
  TTestTask task;
  std::vector<std::tuple<int, int, float, int64_t, int>> reports;
  task.ProgressPeriod = 0;
  task.OnProgress = [&](int frame, int fps, int, float quality, float, int64_t size, int total) {
    reports.emplace_back(frame, fps, quality, size, total);
  };
  ASSERT_EQ(
      RunConversion(task, TestClipPath(TestClip::AudioWav), OutputPath("progress.mp3"), {{"acodec", "libmp3lame"}}),
      "");
  ASSERT_FALSE(reports.empty());
  for (const auto& [frame, fps, quality, size, total] : reports) {
    // An audio-only source has no frames, so frame, fps and quality are each reported as -1.
    EXPECT_EQ(frame, -1);
    EXPECT_EQ(fps, -1);
    EXPECT_FLOAT_EQ(quality, -1.0f);
    // The 2-second source gives a total near 2000 ms.
    EXPECT_NEAR(total, 2000, 50);
  }
  // The last report's size must exceed 10000, so the reported size follows the written output.
  EXPECT_GT(std::get<3>(reports.back()), 10000);
  // The run's log must include the closing muxing-overhead line.
  EXPECT_TRUE(task.Logged("muxing overhead"));
}
