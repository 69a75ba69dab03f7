/*
 * Tests the probe that opens a media file and reports its format, stream counts, file tags and the
 * details of a video stream, along with the log lines and error texts it gives. Before each test
 * the fixture makes sure the libraries and the generated clip exist, sets the library log level to
 * 1, installs the log callback and clears the registry's log list. A TLogCollector member,
 * registered as a component, then receives each line as the level, a space and the text. TearDown
 * puts back the default callback and the saved level. Cases needing shared media skip when the
 * lookup returns an empty path.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <cmath>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "TestMedia.h"
#include "binding/CodecLibraries.h"
#include "binding/FFmpegApi.h"
#include "component/AVProbe.h"
#include "component/ComponentRegistry.h"

namespace vx {
namespace {

using test::SharedMediaPath;
using test::TestClip;
using test::TestClipPath;

// Collects the library log lines the probe writes, as a component would.
class TLogCollector : public TLibraryLogSink {
 public:
  // The lock guards the vector because lines may come from other threads; a line is stored as, for
  // example, "0 no video stream.".
  void DeliverLibraryLogLine(TThreadID, int level, std::string_view line) override {
    std::lock_guard guard(lock_);
    lines_.push_back(std::to_string(level) + " " + std::string(line));
  }
  std::vector<std::string> Lines() {
    std::lock_guard guard(lock_);
    return lines_;
  }

 private:
  std::mutex lock_;
  std::vector<std::string> lines_;
  // Declared last, so it is constructed after, and destroyed before, the lock and the vector it
  // feeds.
  TComponentRegistration registration_{*this};
};

class AVProbeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    TestClipPath(TestClip::VideoAvi);  // loads the libraries and makes the clip
    // The level is saved here and restored in TearDown, so later tests see the setting they
    // started with.
    savedLevel_ = LibraryLogLevel.load();
    LibraryLogLevel = 1;
    InstallLibraryLogCallback();
    TComponentRegistry::Instance().ClearLogList();
  }
  void TearDown() override {
    // The guard matters after the test that unloads the libraries, in case they could not be
    // loaded again.
    if (CodecLibrariesLoaded()) ff::av_log_set_callback(ff::av_log_default_callback);
    LibraryLogLevel = savedLevel_;
  }

  // A probe with no file reports an empty format name and -1 for every count and first-stream
  // index.
  static void ExpectNoFile(const TAVProbe& probe) {
    EXPECT_FALSE(probe.FileLoaded());
    EXPECT_EQ(probe.FormatName(), "");
    for (int count : {probe.StreamCount(), probe.ProgramCount(), probe.AudioStreamCount(), probe.VideoStreamCount(),
                      probe.SubtitleStreamCount(), probe.FirstAudioStream(), probe.FirstVideoStream(),
                      probe.FirstSubtitleStream()}) {
      EXPECT_EQ(count, -1);
    }
  }

  // The reset state is empty texts, -1 in every number and -1.0 for the aspect.
  static void ExpectResetVideoInfo(const TAVVideoInfo& info) {
    EXPECT_EQ(info.Language[0], '\0');
    EXPECT_EQ(info.CodecName[0], '\0');
    for (std::int64_t value : {info.StartTime, info.StartTimeUS, info.Duration, info.DurationUS}) EXPECT_EQ(value, -1);
    for (std::int32_t value :
         {info.BitRate, info.Height, info.Width, info.PixelFormat, info.FrameRateNum, info.FrameRateDen}) {
      EXPECT_EQ(value, -1);
    }
    EXPECT_EQ(info.DisplayAspect, -1.0f);
  }

  TLogCollector log_;

 private:
  int savedLevel_ = 0;
};

struct TReadableCase {
  std::string path;
  int streams, videoStreams, audioStreams;
  double seconds;  // file duration within a tenth; < 0: the library does not know it
  // First video stream:
  int width = 0, height = 0;
  const char* codec = "";
  int frameRateNum = 0, frameRateDen = 0;
  bool timesKnown = false;  // start time and duration of the stream
};

TEST_F(AVProbeTest, ReadsStreamCountsAndVideoDetailsOfReadableFiles) {
  // Paths from the shared-media lookup are empty when the file is absent, and the loop skips them;
  // rates such as 30000/1001 stand for about 29.97 frames a second.
  const std::vector<TReadableCase> cases = {
      {TestClipPath(TestClip::VideoAvi), 2, 1, 1, 2.0, 320, 240, "mpeg4", 25, 1, true},
      {TestClipPath(TestClip::AudioMp3), 1, 0, 1, 2.0},
      {TestClipPath(TestClip::AudioWav), 1, 0, 1, 2.0},
      {SharedMediaPath("mp4-h264-560x320-aac.mp4"), 2, 1, 1, 5.568, 560, 320, "h264", 30, 1, true},
      {SharedMediaPath("avi-mpeg4-xvid-640x360-mp3.avi"), 2, 1, 1, 4.032, 640, 360, "mpeg4", 30000, 1001, true},
      {SharedMediaPath("mpeg2-elementary-640x360-no-container.mpg"), 1, 1, 0, -1, 640, 360, "mpeg2video", 30000, 1001,
       false},
      {SharedMediaPath("mp3-cbr128-44k-stereo-28s.mp3"), 1, 0, 1, 27.74},
      {SharedMediaPath("wav-zero-samples-44bytes.wav"), 1, 0, 1, -1},
      // The cover picture is a stream of its own, but no video.
      {SharedMediaPath("mp3-with-cover-art-48k.mp3"), 2, 0, 1, 2.408},
  };
  int audioOnly = 0;
  for (const TReadableCase& c : cases) {
    if (c.path.empty()) continue;  // shared media absent
    SCOPED_TRACE(c.path);
    TAVProbe probe;
    ASSERT_TRUE(probe.LoadFile(c.path)) << probe.LastError();
    EXPECT_EQ(probe.StreamCount(), c.streams);
    EXPECT_EQ(probe.ProgramCount(), 0);
    EXPECT_EQ(probe.VideoStreamCount(), c.videoStreams);
    EXPECT_EQ(probe.AudioStreamCount(), c.audioStreams);
    EXPECT_EQ(probe.SubtitleStreamCount(), 0);
    EXPECT_EQ(probe.FirstSubtitleStream(), -1);
    // FirstAudioStream is -1 exactly when the file has no audio stream.
    EXPECT_EQ(probe.FirstAudioStream() != -1, c.audioStreams > 0);

    TAVFileInfo file;
    probe.GetFileInfo(file);
    if (c.seconds > 0) {
      // File.Duration is in microseconds, so the 5.568-second file must report about 5568000,
      // within 100000.
      EXPECT_NEAR(static_cast<double>(file.Duration) / 1e6, c.seconds, 0.1);
    } else {
      EXPECT_LT(file.Duration, 0);  // the window shows "Unknown"
    }

    TAVVideoInfo video;
    probe.GetVideoInfo(video);
    if (c.videoStreams == 0) {
      // Counted so that the "no video stream" log lines can be matched one per audio-only file.
      ++audioOnly;
      EXPECT_EQ(probe.FirstVideoStream(), -1);
      ExpectResetVideoInfo(video);
      continue;
    }
    EXPECT_EQ(video.Width, c.width);
    EXPECT_EQ(video.Height, c.height);
    EXPECT_STREQ(video.CodecName.data(), c.codec);
    EXPECT_EQ(video.FrameRateNum, c.frameRateNum);
    EXPECT_EQ(video.FrameRateDen, c.frameRateDen);
    // The aspect follows the displayed size, so 560x320 must give about 1.75.
    EXPECT_NEAR(video.DisplayAspect, static_cast<double>(c.width) / c.height, 0.01);
    EXPECT_NE(video.PixelFormat, -1);
    if (c.timesKnown) {
      EXPECT_GE(video.StartTimeUS, 0);
      EXPECT_GT(video.DurationUS, 0);
    } else {
      // When the stream's times are unknown, the raw start keeps the library's no-value marker
      // while the microsecond fields read -1.
      EXPECT_EQ(video.StartTime, AV_NOPTS_VALUE);
      EXPECT_EQ(video.StartTimeUS, -1);
      EXPECT_EQ(video.DurationUS, -1);
    }
  }
  // Each audio file said so, at the error level, without a context prefix.
  int noVideoLines = 0;
  // Each exact match adds 1, because the comparison's bool converts to int.
  for (const std::string& line : log_.Lines()) noVideoLines += line == "0 no video stream.";
  EXPECT_EQ(noVideoLines, audioOnly);
}

TEST_F(AVProbeTest, FileMetadataFillsTheTextFields) {
  TAVProbe probe;
  TAVFileInfo file;
  // A generated clip carries no tags: texts empty, numbers 0.
  ASSERT_TRUE(probe.LoadFile(TestClipPath(TestClip::VideoAvi)));
  probe.GetFileInfo(file);
  EXPECT_STREQ(file.Title.data(), "");
  EXPECT_STREQ(file.Author.data(), "");
  EXPECT_EQ(file.Year, 0);
  EXPECT_EQ(file.Track, 0);
  EXPECT_EQ(file.Timestamp, 0);

  const std::string tagged = SharedMediaPath("wav-pcm16-with-id3-cover.wav");
  // The untagged clip is still checked above before this skip.
  if (tagged.empty()) GTEST_SKIP() << "shared media absent";
  ASSERT_TRUE(probe.LoadFile(tagged)) << probe.LastError();
  probe.GetFileInfo(file);
  EXPECT_STREQ(file.Title.data(), "Silence");
  EXPECT_STREQ(file.Author.data(), "piman, jzig");
  EXPECT_STREQ(file.Album.data(), "Quod Libet Test Data");
  EXPECT_STREQ(file.Genre.data(), "Silence");
  EXPECT_EQ(file.Year, 2004);
  EXPECT_EQ(file.Track, 2);
  EXPECT_EQ(probe.VideoStreamCount(), 0);
}

TEST_F(AVProbeTest, FailedLoadsLeaveTheProbeClosedWithAReason) {
  const std::string missing = test::TestOutputDir() + "/no-such-file.avi";
  const std::string notMedia = TestClipPath(TestClip::NotMedia);
  struct TCase {
    std::string path;
    std::string error;
  };
  // Each error text is the path, a colon and a reason: a missing file maps to the ENOENT text, and
  // a file that is not media maps to "Unknown format".
  std::vector<TCase> cases = {
      {missing, missing + ": no such file or directory"},
      {notMedia, notMedia + ": Unknown format"},
  };
  if (const std::string broken = SharedMediaPath("mp4-broken-no-moov.mp4"); !broken.empty()) {
    cases.push_back({broken, broken + ": Unknown format"});
  }
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.path);
    TAVProbe probe;
    // Each failing load starts from an open file, to show that the failure also closes it.
    ASSERT_TRUE(probe.LoadFile(TestClipPath(TestClip::VideoAvi)));
    EXPECT_FALSE(probe.LoadFile(c.path));
    EXPECT_EQ(probe.LastError(), c.error);
    ExpectNoFile(probe);
    // A later success keeps the reason of the failure.
    ASSERT_TRUE(probe.LoadFile(TestClipPath(TestClip::VideoAvi)));
    EXPECT_EQ(probe.LastError(), c.error);
  }
}

TEST_F(AVProbeTest, ForcedFormatNameIsKeptOrRefusedBeforeOpening) {
  TAVProbe probe;
  // A forced format name is reported back by FormatName, while a load without one leaves that name
  // empty.
  ASSERT_TRUE(probe.LoadFile(TestClipPath(TestClip::VideoAvi), "avi")) << probe.LastError();
  EXPECT_EQ(probe.FormatName(), "avi");
  EXPECT_EQ(probe.VideoStreamCount(), 1);

  // The unknown name closes the open file and never opens the new one (it
  // does not even exist).
  EXPECT_FALSE(probe.LoadFile("/no/such/file.avi", "no-such-format"));
  // This text carries no path, because the format name is refused before the file is looked at.
  EXPECT_EQ(probe.LastError(), "Unknown input format: no-such-format");
  ExpectNoFile(probe);

  ASSERT_TRUE(probe.LoadFile(TestClipPath(TestClip::VideoAvi)));
  EXPECT_EQ(probe.FormatName(), "");
  // CloseFile leaves the same state as a failed load.
  probe.CloseFile();
  ExpectNoFile(probe);
}

TEST_F(AVProbeTest, InfoWithoutAFileOrAVideoStreamKeepsResetValuesAndLogs) {
  TAVProbe probe;
  TAVFileInfo file;
  // Set beforehand so the -1 check shows that GetFileInfo overwrites it even when no file is
  // loaded.
  file.Year = 2000;
  probe.GetFileInfo(file);
  for (std::int64_t value : {file.StartTime, file.Duration, file.Timestamp}) EXPECT_EQ(value, -1);
  for (std::int32_t value : {file.BitRate, file.Year, file.Track}) EXPECT_EQ(value, -1);
  // The text arrays must equal value-initialised arrays, that is, all zero bytes.
  EXPECT_EQ(file.Title, decltype(file.Title){});
  EXPECT_EQ(file.Genre, decltype(file.Genre){});

  TAVVideoInfo video;
  probe.GetVideoInfo(video);
  ExpectResetVideoInfo(video);

  ASSERT_TRUE(probe.LoadFile(TestClipPath(TestClip::VideoAvi)));
  const int audio = probe.FirstAudioStream();
  ASSERT_NE(audio, -1);
  // The preset 7 shows that asking for an audio stream, or an index past the end, resets the info
  // rather than leaving it as it was.
  video.Width = 7;
  probe.GetVideoStreamInfo(audio, video);
  ExpectResetVideoInfo(video);
  // StreamCount is one past the last index, which is 2 for this two-stream clip, hence the "stream
  // index #2" line below.
  probe.GetVideoStreamInfo(probe.StreamCount(), video);
  ExpectResetVideoInfo(video);
  probe.GetVideoStreamInfo(probe.FirstVideoStream(), video);
  EXPECT_EQ(video.Width, 320);

  // The two calls without a file log at level 1, the wrong-type and invalid-index calls log at 0,
  // and the successful call logs nothing.
  EXPECT_EQ(log_.Lines(), (std::vector<std::string>{
                              "1 file not loaded.",
                              "1 file not loaded.",
                              "0 stream #" + std::to_string(audio) + " is not video stream.",
                              "0 stream index #2 is invalid.",
                          }));
}

// A stream whose display matrix turns its pictures is reported as shown,
// the size the conversion gives it ("Original Video Size").
TEST_F(AVProbeTest, TurnedVideoIsReportedAtItsDisplayedSize) {
  struct Case {
    std::string path;
    int width, height;
  };
  std::vector<Case> cases;
  // Each 160x120 clip carries a display rotation; 90 and 270 swap the sides to 120x160, while 180
  // keeps 160x120.
  for (const int rotation : {90, 180, 270}) {
    test::TestClipSpec spec;
    spec.formatName = "mov";
    spec.audioCodec.clear();
    spec.width = 160;
    spec.height = 120;
    spec.seconds = 0.2;
    spec.displayRotation = rotation;
    const std::string path = test::TestOutputPath("probe", "turned-" + std::to_string(rotation) + ".mov");
    std::string error;
    ASSERT_TRUE(test::WriteTestClip(spec, path, error)) << error;
    cases.push_back({path, rotation == 180 ? 160 : 120, rotation == 180 ? 120 : 160});
  }
  cases.push_back({SharedMediaPath("mov-h264-640x480-aac-rotated90.mov"), 480, 640});
  for (const Case& c : cases) {
    if (c.path.empty()) continue;  // shared media absent
    SCOPED_TRACE(c.path);
    TAVProbe probe;
    ASSERT_TRUE(probe.LoadFile(c.path)) << probe.LastError();
    TAVVideoInfo video;
    probe.GetVideoInfo(video);
    EXPECT_EQ(video.Width, c.width);
    EXPECT_EQ(video.Height, c.height);
    EXPECT_NEAR(video.DisplayAspect, static_cast<double>(c.width) / c.height, 0.01);
  }
}

// The video details describe the stream a conversion takes: this file's
// first two video streams hold no picture, the third 15 a second.
TEST_F(AVProbeTest, VideoDetailsComeFromTheStreamWithPictures) {
  const std::string path = SharedMediaPath("wmv-truncated-wmv1-200x150-multi-video.wmv");
  if (path.empty()) GTEST_SKIP() << "shared media absent";
  TAVProbe probe;
  ASSERT_TRUE(probe.LoadFile(path)) << probe.LastError();
  EXPECT_EQ(probe.VideoStreamCount(), 3);
  // The first video stream is index 1, yet the details come from the third video stream, the one
  // with pictures.
  EXPECT_EQ(probe.FirstVideoStream(), 1);
  TAVVideoInfo video;
  probe.GetVideoInfo(video);
  EXPECT_EQ(video.Width, 200);
  ASSERT_GT(video.FrameRateDen, 0);
  // The rate is checked as the ratio of numerator to denominator, so any fraction equal to 15
  // passes.
  EXPECT_NEAR(static_cast<double>(video.FrameRateNum) / video.FrameRateDen, 15.0, 0.01);
}

TEST_F(AVProbeTest, OpenErrorsAreNamedByTheirMeaning) {
  struct TCase {
    int code;
    std::string text;
  };
  // Each library code maps to a fixed text after "f: "; EIO and EOF share the truncated-file text,
  // and multi-line texts are joined with \r\n.
  const TCase cases[] = {
      {AVERROR(ENOENT), "f: no such file or directory"},
      {AVERROR(EIO), "f: I/O error occurred\r\nUsually that means that input file is truncated and/or corrupted."},
      {AVERROR_EOF, "f: I/O error occurred\r\nUsually that means that input file is truncated and/or corrupted."},
      {AVERROR(ENOMEM), "f: memory allocation error occurred"},
      {AVERROR(EINVAL), "f: Error while parsing header"},
      {AVERROR(EDOM),
       "f: Incorrect image filename syntax.\r\nUse '%d' to specify the image number:\r\n"
       "  for img1.jpg, img2.jpg, ..., use 'img%d.jpg';\r\n  for img001.jpg, img002.jpg, ..., use 'img%03d.jpg'."},
      {AVERROR_INVALIDDATA, "f: Unknown format"},
      {AVERROR(EACCES), "f: Error while opening file"},
  };
  for (const TCase& c : cases) EXPECT_EQ(ProbeOpenErrorText(c.code, "f"), c.text) << c.code;
}

TEST_F(AVProbeTest, MissingLibrariesRaiseBeforeAnythingElse) {
  const std::string clip = TestClipPath(TestClip::VideoAvi);
  TAVProbe probe;
  // With the libraries unloaded, LoadFile must throw a runtime_error with exactly this text before
  // it does anything else.
  UnloadCodecLibraries();
  try {
    probe.LoadFile(clip);
    ADD_FAILURE() << "no error raised";
  } catch (const std::runtime_error& error) {
    EXPECT_STREQ(error.what(), "LibAVCodec not loaded.");
  }
  // The libraries are reloaded so later tests find them, and the probe stays closed because the
  // load never began.
  ASSERT_TRUE(LoadCodecLibraries("", true)) << CodecLibrariesError();
  ExpectNoFile(probe);
}

}  // namespace
}  // namespace vx
