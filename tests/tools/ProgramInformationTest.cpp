// --help, --version and usage errors of the three programs: the help is the
// manual page's text, the usage error its synopsis, and none of them needs
// the codec libraries or a display.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "ToolRun.h"

namespace {

struct TProgram {
  const char* Path;
  std::string Name;
};

const TProgram Programs[] = {
    {VEXLUNE_PROGRAM, "vexlune"},
    {VEXLUNE_BATCH_TOOL, "vexlune-batch"},
    {VEXLUNE_TRANSCODE_TOOL, "vexlune-transcode"},
};

}  // namespace

TEST(ProgramInformationTest, HelpVersionAndUsageErrors) {
  // The window program reads its command line after the window system is up.
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  for (const TProgram& p : Programs) {
    SCOPED_TRACE(p.Name);
    const vx::test::TToolRun version = vx::test::RunTool(p.Path, "information", {"--version"});
    EXPECT_EQ(version.ExitCode, 0);
    EXPECT_EQ(version.Out, p.Name + " " + VEXLUNE_VERSION + "\n");

    const vx::test::TToolRun help = vx::test::RunTool(p.Path, "information", {"--help"});
    EXPECT_EQ(help.ExitCode, 0);
    EXPECT_EQ(help.Out.rfind("NAME\n  " + p.Name + " - ", 0), 0u) << help.Out;
    for (const char* section : {"\nSYNOPSIS\n", "\nOPTIONS\n", "\nEXIT STATUS\n", "  --version\n"})
      EXPECT_NE(help.Out.find(section), std::string::npos) << section;
    EXPECT_EQ(help.Out.find('\\'), std::string::npos) << "a page escape left in the text";

    const vx::test::TToolRun wrong = vx::test::RunTool(p.Path, "information", {"--no-such-option", "x", "y"});
    EXPECT_EQ(wrong.ExitCode, 2);
    EXPECT_NE(wrong.Errors.find("usage:\n  " + p.Name + " "), std::string::npos) << wrong.Errors;
    EXPECT_NE(wrong.Errors.find(p.Name + " --help"), std::string::npos) << wrong.Errors;
    EXPECT_TRUE(wrong.Out.empty());
  }
}
