// The installed programs find what is installed beside them: the install
// rules put the build into a fresh prefix, and the installed
// vexlune-transcode loads a frame hook plug-in named without a folder from
// the prefix's plug-in folder (the same relative lookup finds the help page).
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "ToolRun.h"

namespace vx::test {
namespace {

namespace fs = std::filesystem;

TEST(InstalledLayoutTest, InstalledProgramsFindTheirFiles) {
  const fs::path prefix = fs::path(FreshTestFolder("installed", "prefix")) / "usr";
  const TToolRun install =
      RunTool(VEXLUNE_CMAKE, "installed", {"--install", VEXLUNE_BUILD_DIR, "--prefix", prefix.string()});
  ASSERT_EQ(install.ExitCode, 0) << install.Out << install.Errors;

  for (const char* file : {"bin/vexlune", "bin/vexlune-batch", "bin/vexlune-transcode", "share/vexlune/help.html",
                           "share/man/man1/vexlune-batch.1", "share/icons/hicolor/scalable/apps/vexlune.svg",
                           "share/icons/hicolor/48x48/apps/vexlune.png"})
    EXPECT_TRUE(fs::is_regular_file(prefix / file)) << file;

  const std::string clip = TestClipPath(TestClip::VideoAvi);
  const std::string out = TestOutputPath("installed", "inverted.avi");
  const std::string transcode = (prefix / "bin/vexlune-transcode").string();
  const TToolRun hooked = RunTool(transcode.c_str(), "installed",
                                  {clip, "--opt", "vhook=libvexlune_hook_invert.so", "--opt", "vcodec=mpeg4", out});
  EXPECT_EQ(hooked.ExitCode, 0) << hooked.Errors;
  EXPECT_TRUE(fs::exists(out));
  const TToolRun missing = RunTool(transcode.c_str(), "installed",
                                   {clip, "--opt", "vhook=libvexlune_hook_none.so", "--opt", "vcodec=mpeg4",
                                    TestOutputPath("installed", "none.avi")});
  EXPECT_EQ(missing.ExitCode, 1);
  EXPECT_NE(missing.Errors.find("Failed to add video hook function: libvexlune_hook_none.so"), std::string::npos)
      << missing.Errors;
}

}  // namespace
}  // namespace vx::test
