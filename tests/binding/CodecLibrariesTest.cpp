/*
 * Checks how the codec libraries are loaded, from the system search path or from a given folder,
 * and how each failure is reported. The load is process-wide state: once it succeeds, later loads
 * do nothing, and a failure unloads every library loaded before it. That is why the fixture
 * unloads before and after each test. Each folder test builds its own folder in the build tree,
 * holding either a text file under a library's name or a copy of the fake library, to reach one
 * failure at a time. The last test drives TLibraryModule directly, with a setter per symbol.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "TestMedia.h"
#include "binding/CodecLibraries.h"
#include "binding/FFmpegApi.h"
#include "binding/FFmpegPtr.h"
#include "binding/LibraryLogLevels.h"
#include "binding/LibraryModule.h"
#include "binding/MyUtil.h"

namespace fs = std::filesystem;
using namespace vx;

namespace {

// A fresh folder in the build tree for the libraries one test offers.
fs::path LibraryFolder(const std::string& name) {
  // Emptied first so files left by an earlier run cannot change what this load finds.
  const fs::path dir = fs::path(test::TestOutputDir()) / ("libs-" + name);
  fs::remove_all(dir);
  fs::create_directories(dir);
  return dir;
}

void PlaceFakeLibrary(const fs::path& dir, const std::string& fileName) {
  // Overwriting is needed because a test may put the fake library over a text file of the same
  // name in the same folder.
  fs::copy_file(VEXLUNE_FAKE_LIBRARY, dir / fileName, fs::copy_options::overwrite_existing);
}

class CodecLibrariesTest : public ::testing::Test {
 protected:
  // Unloading at both ends keeps each test's outcome independent of order, since a load after a
  // success would otherwise pass without loading anything.
  void SetUp() override { UnloadCodecLibraries(); }
  void TearDown() override { UnloadCodecLibraries(); }
};

}  // namespace

TEST_F(CodecLibrariesTest, LoadsEveryLibraryFromTheSystem) {
  // An empty folder means the system search path, and true asks for the versioned file names such
  // as libavcodec.so.59.
  ASSERT_TRUE(LoadCodecLibraries("", true)) << CodecLibrariesError();
  EXPECT_TRUE(CodecLibrariesLoaded());
  EXPECT_TRUE(AVCodecLoaded());
  EXPECT_TRUE(AVFormatLoaded());
  EXPECT_TRUE(AVUtilLoaded());
  EXPECT_TRUE(SwScaleLoaded());
  EXPECT_TRUE(SwResampleLoaded());
  EXPECT_TRUE(AVFilterLoaded());
  EXPECT_TRUE(MyUtilLoaded());
  EXPECT_EQ(CodecLibrariesError(), "");
  // The FFmpeg 5.1 generation, and the entry points answer.
  EXPECT_EQ(ff::avcodec_version() >> 16, 59u);
  EXPECT_EQ(ff::avformat_version() >> 16, 59u);
  EXPECT_EQ(ff::avutil_version() >> 16, 57u);
  EXPECT_NE(ff::avcodec_find_encoder_by_name("mpeg4"), nullptr);
  EXPECT_EQ(ff::avfilter_version() >> 16, 8u);
  EXPECT_NE(ff::avfilter_get_by_name("bwdif"), nullptr);
  EXPECT_EQ(LibraryLogLevel.load(), 1);  // the libraries start at "info"
  // -1 must reach the libraries as AV_LOG_QUIET and 2 as AV_LOG_DEBUG, while the shared level
  // follows along.
  SetLibraryLogLevel(-1);
  EXPECT_EQ(ff::av_log_get_level(), AV_LOG_QUIET);
  EXPECT_EQ(LibraryLogLevel.load(), -1);
  SetLibraryLogLevel(2);
  EXPECT_EQ(ff::av_log_get_level(), AV_LOG_DEBUG);
  EXPECT_EQ(LibraryLogLevel.load(), 2);
  // Restores the starting level so later tests see "info" again.
  SetLibraryLogLevel(1);
  // The helper functions are the C library's.
  char buffer[8];
  // Returns the length the whole text would have had, "12-abcdefgh" with 11 characters, while the
  // 8-byte buffer keeps 7 of them plus the terminator.
  EXPECT_EQ(ff::my_snprintf(buffer, sizeof buffer, "%d-%s", 12, "abcdefgh"), 11);
  EXPECT_STREQ(buffer, "12-abcd");
  char* end = nullptr;
  // Base 0 lets the 0x prefix choose hexadecimal, so 0x1F reads as 31 and parsing stops at the
  // blank.
  EXPECT_EQ(ff::my_strtol("0x1F rest", &end, 0), 31);
  EXPECT_STREQ(end, " rest");
}

TEST_F(CodecLibrariesTest, ErrorCodesReadAsTheLibrarysText) {
  ASSERT_TRUE(LoadCodecLibraries("", true)) << CodecLibrariesError();
  struct Case {
    int code;
    const char* text;
  };
  const Case cases[] = {
      {AVERROR(ENOSPC), "No space left on device"},
      {AVERROR(ENOENT), "No such file or directory"},
      {AVERROR_INVALIDDATA, "Invalid data found when processing input"},
      {AVERROR_EOF, "End of file"},
  };
  for (const Case& c : cases) EXPECT_EQ(AvErrorText(c.code), c.text) << c.code;
  // A code that names nothing still reads as something a person can report.
  EXPECT_FALSE(AvErrorText(-0x7FFFFF00).empty());
}

TEST_F(CodecLibrariesTest, SecondLoadAfterSuccessLoadsNothing) {
  ASSERT_TRUE(LoadCodecLibraries("", true));
  // A folder with a broken avcodec would fail a real load; it is not even looked at.
  const fs::path dir = LibraryFolder("second");
  std::ofstream(dir / "libavcodec.so.59") << "not a library";
  EXPECT_TRUE(LoadCodecLibraries(dir.string(), true));
  EXPECT_EQ(CodecLibrariesError(), "");
}

TEST_F(CodecLibrariesTest, LibraryThePlatformRefusesFailsAndUnloadsTheOthers) {
  const fs::path dir = LibraryFolder("refused");
  std::ofstream(dir / "libavformat.so.59") << "not a library";
  EXPECT_FALSE(LoadCodecLibraries(dir.string(), true));
  const std::string error = CodecLibrariesError();
  EXPECT_EQ(error.rfind("Load libraray libavformat.so.59 error: ", 0), 0u) << error;
  EXPECT_NE(error.find("libavformat.so.59"), std::string::npos);
  EXPECT_FALSE(CodecLibrariesLoaded());
  EXPECT_FALSE(AVCodecLoaded());  // loaded first, unloaded again
  EXPECT_FALSE(AVFormatLoaded());
  EXPECT_FALSE(AVUtilLoaded());
  EXPECT_FALSE(MyUtilLoaded());
  // The entry point pointers are cleared again by the unload, not just the loaded flags.
  EXPECT_EQ(ff::avcodec_find_encoder_by_name, nullptr);
  // A later load starts again from the beginning and succeeds.
  EXPECT_TRUE(LoadCodecLibraries("", true)) << CodecLibrariesError();
}

// libavfilter, the last library of the order: everything before it was
// loaded and is unloaded again.
TEST_F(CodecLibrariesTest, RefusedFilterLibraryFailsTheLoadLikeTheOthers) {
  const fs::path dir = LibraryFolder("refused-filter");
  std::ofstream(dir / "libavfilter.so.8") << "not a library";
  EXPECT_FALSE(LoadCodecLibraries(dir.string(), true));
  EXPECT_EQ(CodecLibrariesError().rfind("Load libraray libavfilter.so.8 error: ", 0), 0u) << CodecLibrariesError();
  EXPECT_FALSE(CodecLibrariesLoaded());
  EXPECT_FALSE(SwResampleLoaded());
  EXPECT_FALSE(AVFilterLoaded());
  EXPECT_EQ(ff::avfilter_graph_alloc, nullptr);
  // The fake library opens as a file but lacks the library's functions, so the same library now
  // fails at the function stage instead.
  PlaceFakeLibrary(dir, "libavfilter.so.8");
  EXPECT_FALSE(LoadCodecLibraries(dir.string(), true));
  EXPECT_EQ(CodecLibrariesError().rfind("Load function avfilter_version@libavfilter.so.8 error: ", 0), 0u)
      << CodecLibrariesError();
  EXPECT_FALSE(AVUtilLoaded());
}

TEST_F(CodecLibrariesTest, LibraryLackingAnEntryPointNamesItAndTheFile) {
  const fs::path dir = LibraryFolder("lacking");
  PlaceFakeLibrary(dir, "libavutil.so.57");
  EXPECT_FALSE(LoadCodecLibraries(dir.string(), true));
  const std::string error = CodecLibrariesError();
  EXPECT_EQ(error.rfind("Load function avutil_version@libavutil.so.57 error: ", 0), 0u) << error;
  // The platform loader's own reason follows the prefix.
  EXPECT_NE(error.find("undefined symbol"), std::string::npos) << error;
  EXPECT_FALSE(AVCodecLoaded());
  EXPECT_FALSE(AVFormatLoaded());
  EXPECT_FALSE(AVUtilLoaded());
}

TEST_F(CodecLibrariesTest, UnversionedLoadAsksForThePlainNames) {
  EXPECT_EQ(CodecLibraryFileName(TCodecLibrary::AVCodec, true), "libavcodec.so.59");
  EXPECT_EQ(CodecLibraryFileName(TCodecLibrary::AVCodec, false), "libavcodec.so");
  EXPECT_EQ(CodecLibraryFileName(TCodecLibrary::SwScale, false), "libswscale.so");
  // The plain name in the folder is used only by an unversioned load.
  const fs::path dir = LibraryFolder("plain");
  std::ofstream(dir / "libavcodec.so") << "not a library";
  // The versioned load never asks for libavcodec.so, so the text file is ignored and the system
  // libraries load.
  EXPECT_TRUE(LoadCodecLibraries(dir.string(), true)) << CodecLibrariesError();
  // Required, because without it the next load would return at once after this success.
  UnloadCodecLibraries();
  EXPECT_FALSE(LoadCodecLibraries(dir.string(), false));
  EXPECT_EQ(CodecLibrariesError().rfind("Load libraray libavcodec.so error: ", 0), 0u) << CodecLibrariesError();
}

TEST(LibraryModuleTest, MissingFileIsNamedWithTheSystemsReason) {
  int (*marker)() = nullptr;
  // Takes a versioned and a plain file name, plus a setter that receives each symbol's resolved
  // address.
  TLibraryModule module("libvexlune-absent.so.1", "libvexlune-absent.so",
                        {{"vexlune_fake_library_marker", [&](void* p) { marker = reinterpret_cast<int (*)()>(p); }}});
  std::string error = "untouched";
  // With no folder the system search runs, and no file of that name exists there.
  EXPECT_FALSE(module.Load(error, true, ""));
  EXPECT_EQ(error.rfind("Load libraray libvexlune-absent.so.1 error: ", 0), 0u) << error;
  EXPECT_NE(error.find("No such file"), std::string::npos) << error;
  EXPECT_FALSE(module.Loaded());

  // The same module from a folder that holds it: resolved, and the error text untouched.
  const fs::path dir = LibraryFolder("module");
  PlaceFakeLibrary(dir, "libvexlune-absent.so.1");
  error = "untouched";
  EXPECT_TRUE(module.Load(error, true, dir.string()));
  EXPECT_EQ(error, "untouched");
  ASSERT_NE(marker, nullptr);
  EXPECT_EQ(marker(), 42);
  module.Unload();
  // The unload passes a null address to each setter, which clears marker.
  EXPECT_EQ(marker, nullptr);
}
