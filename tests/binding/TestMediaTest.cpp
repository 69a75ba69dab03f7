/*
 * Checks that the generated test clips and the shared-media lookup behave as the other tests
 * expect. A local helper opens a file with libavformat, reads its stream info, and returns the
 * owning context with the last error code, and a second helper picks the first stream of a given
 * kind. The first test reopens each clip and compares its codecs, sizes, rates, channels and a
 * duration near two seconds. The last test changes the CI environment variable to show a missing
 * shared file turning from a plain empty path into a recorded failure, then restores the variable.
 */
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "TestMedia.h"
#include "binding/CodecLibraries.h"
#include "binding/FFmpegPtr.h"

using namespace vx;

namespace {

// The context is set only after the open succeeds, and error holds the code of the last library
// call made: the open, or the stream-info read.
struct Opened {
  InputContextPtr context;
  int error = 0;
};

Opened Open(const std::string& path) {
  Opened result;
  AVFormatContext* raw = nullptr;
  result.error = ff::avformat_open_input(&raw, path.c_str(), nullptr, nullptr);
  // When the open fails, the context stays empty and the caller sees the negative code.
  if (result.error < 0) return result;
  // The context takes ownership before stream info is read, so the input is still closed when that
  // read fails.
  result.context.reset(raw);
  result.error = ff::avformat_find_stream_info(raw, nullptr);
  return result;
}

// Gives the parameters of the first stream of the given type, or null when there is none; the mp3
// clip gives null for video.
const AVCodecParameters* Stream(AVFormatContext* fc, AVMediaType type) {
  for (unsigned i = 0; i < fc->nb_streams; ++i)
    if (fc->streams[i]->codecpar->codec_type == type) return fc->streams[i]->codecpar;
  return nullptr;
}

}  // namespace

// The clips the other tests rely on reopen with what they promise.
TEST(TestMediaTest, ClipsReopenWithTheirParameters) {
  struct Case {
    test::TestClip clip;
    AVCodecID video;
    int width, height;
    AVCodecID audio;
    int rate, channels;
  };
  // AV_CODEC_ID_NONE in the video field means the clip must have no video stream, and its width
  // and height are then not checked.
  const Case cases[] = {
      {test::TestClip::VideoAvi, AV_CODEC_ID_MPEG4, 320, 240, AV_CODEC_ID_MP2, 44100, 2},
      {test::TestClip::AudioMp3, AV_CODEC_ID_NONE, 0, 0, AV_CODEC_ID_MP3, 44100, 2},
      {test::TestClip::AudioWav, AV_CODEC_ID_NONE, 0, 0, AV_CODEC_ID_PCM_S16LE, 44100, 2},
      {test::TestClip::MonoAvi, AV_CODEC_ID_MPEG4, 160, 120, AV_CODEC_ID_MP2, 22050, 1},
      {test::TestClip::OddWidthAvi, AV_CODEC_ID_MPEG4, 321, 240, AV_CODEC_ID_MP2, 44100, 2},
  };
  for (const Case& c : cases) {
    const std::string path = test::TestClipPath(c.clip);
    SCOPED_TRACE(path);
    Opened in = Open(path);
    ASSERT_GE(in.error, 0) << AvErrorText(in.error);
    const AVCodecParameters* video = Stream(in.context.get(), AVMEDIA_TYPE_VIDEO);
    if (c.video == AV_CODEC_ID_NONE) {
      EXPECT_EQ(video, nullptr);
    } else {
      ASSERT_NE(video, nullptr);
      EXPECT_EQ(video->codec_id, c.video);
      EXPECT_EQ(video->width, c.width);
      EXPECT_EQ(video->height, c.height);
    }
    const AVCodecParameters* audio = Stream(in.context.get(), AVMEDIA_TYPE_AUDIO);
    ASSERT_NE(audio, nullptr);
    EXPECT_EQ(audio->codec_id, c.audio);
    EXPECT_EQ(audio->sample_rate, c.rate);
    EXPECT_EQ(audio->ch_layout.nb_channels, c.channels);
    // The duration is in AV_TIME_BASE units (microseconds), so the two-second clips must come out
    // between 1.85 and 2.15 seconds.
    EXPECT_NEAR(in.context->duration / double(AV_TIME_BASE), 2.0, 0.15);
  }
}

TEST(TestMediaTest, BrokenFilesAreBroken) {
  const std::string whole = test::TestClipPath(test::TestClip::VideoAvi);
  const std::string truncated = test::TestClipPath(test::TestClip::TruncatedAvi);
  // The truncated clip is only required to be shorter than the whole one, while the non-media file
  // must fail to open.
  EXPECT_LT(std::filesystem::file_size(truncated), std::filesystem::file_size(whole));
  EXPECT_LT(Open(test::TestClipPath(test::TestClip::NotMedia)).error, 0);
}

// A missing shared media file is a skip outside CI and a failure in CI
// (CI=true), where the shared folder is always beside the clone.
TEST(TestMediaTest, MissingSharedMediaFailsOnlyInCi) {
  // The caller's CI setting, put back whatever the checks do.
  struct TRestoreCi {
    // Empty when CI was unset, so the destructor unsets it again rather than setting an empty
    // value.
    std::optional<std::string> saved;
    TRestoreCi() {
      if (const char* ci = std::getenv("CI")) saved = ci;
    }
    ~TRestoreCi() {
      if (saved)
        setenv("CI", saved->c_str(), 1);
      else
        unsetenv("CI");
    }
  } restore;

  // Both an unset CI and "false" count as not in CI; only the value "true" is shown to make shared
  // media required.
  unsetenv("CI");
  EXPECT_FALSE(test::SharedMediaRequired());
  // Outside CI, a missing shared file yields an empty path and records no failure.
  EXPECT_EQ(test::SharedMediaPath("no-such-file-in-the-shared-media.avi"), "");
  setenv("CI", "false", 1);
  EXPECT_FALSE(test::SharedMediaRequired());
  setenv("CI", "true", 1);
  EXPECT_TRUE(test::SharedMediaRequired());
  // In CI, the same lookup records a non-fatal failure naming the file; the macro captures it, so
  // this test itself still passes.
  EXPECT_NONFATAL_FAILURE(test::SharedMediaPath("no-such-file-in-the-shared-media.avi"),
                          "no-such-file-in-the-shared-media.avi is absent");
}
