// The check before Done on files whose length is known: a whole file passes
// whatever the container's way of seeking, also when the written time the
// engine reported lies a little past the file's end (the seek target is
// then past the end too); a file cut to a third fails with its real end.
#include <gtest/gtest.h>

#include <filesystem>

#include "ConverterTestSupport.h"
#include "component/SafeOutput.h"

namespace vx {
namespace {

namespace fs = std::filesystem;

TEST(WrittenOutputCheckTest, AWholeFilePassesAndACutOneFailsInEveryContainer) {
  test::LoadLibraries();
  struct TCase {
    const char* Name;
    const char* Format;
    const char* Video;
    const char* Audio;
    int SampleRate;
  };
  // clang-format off
  const TCase cases[] = {
      {"clip.swf", "swf", "flv", "libmp3lame", 22050},  // no seek of its own, no index
      {"sound.swf", "swf", "", "libmp3lame", 22050},
      {"clip.avi", "avi", "mpeg4", "mp2", 22050},       // an index
      {"clip.flv", "flv", "flv", "libmp3lame", 22050},
  };
  // clang-format on
  constexpr double Seconds = 20;
  constexpr std::int64_t Written = 20000000;
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    test::TestClipSpec spec;
    spec.formatName = c.Format;
    spec.seconds = Seconds;
    spec.videoCodec = c.Video;
    spec.width = 160;
    spec.height = 120;
    spec.frameRateNum = 10;
    spec.audioCodec = c.Audio;
    spec.sampleRate = c.SampleRate;
    spec.channels = 1;
    const std::string path = test::TestOutputPath("written-output-check", c.Name);
    std::string error;
    ASSERT_TRUE(test::WriteTestClip(spec, path, error)) << error;
    const int streams = (*c.Video ? 1 : 0) + 1;
    EXPECT_EQ(CheckWrittenOutput(path, streams, Written), "");
    // Reported a little past the file's end: still whole.
    EXPECT_EQ(CheckWrittenOutput(path, streams, Written * 3 / 2), "");

    fs::resize_file(path, fs::file_size(path) / 3);
    const std::string reason = CheckWrittenOutput(path, streams, Written);
    EXPECT_NE(reason.find("the output ends at 0:00:0"), std::string::npos) << reason;
    EXPECT_NE(reason.find("although 0:00:20.0 were written"), std::string::npos) << reason;
  }
}

}  // namespace
}  // namespace vx
