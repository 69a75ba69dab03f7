#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "TestMedia.h"
#include "ToolRun.h"
#include "binding/FFmpegPtr.h"

namespace {

vx::test::TToolRun RunTranscodeTool(const std::vector<std::string>& args,
                                    const std::function<void(pid_t)>& whileRunning = {}) {
  return vx::test::RunTool(VEXLUNE_TRANSCODE_TOOL, "tool", args, whileRunning);
}

std::string Output(const std::string& name) { return vx::test::TestOutputPath("tool", name); }

}  // namespace

TEST(TranscodeToolTest, ExitCodesTellTheOutcome) {
  const std::string clip = vx::test::TestClipPath(vx::test::TestClip::VideoAvi);
  EXPECT_EQ(RunTranscodeTool({}).ExitCode, 2);
  EXPECT_EQ(RunTranscodeTool({clip, "--in-opt", "ss=1", Output("late.avi")}).ExitCode,
            2);  // input option after the input
  EXPECT_EQ(RunTranscodeTool({"--threads", "x", clip, Output("bad.avi")}).ExitCode, 2);

  const std::string missing = Output("missing.avi");
  const vx::test::TToolRun failed = RunTranscodeTool({missing, Output("never.avi")});
  EXPECT_EQ(failed.ExitCode, 1);
  EXPECT_NE(failed.Errors.find(missing + ": no such file or directory"), std::string::npos) << failed.Errors;

  const std::string out = Output("ok.mp3");
  const vx::test::TToolRun ok = RunTranscodeTool({"--threads", "1", clip, "--opt", "acodec=libmp3lame", out});
  EXPECT_EQ(ok.ExitCode, 0) << ok.Errors;
  EXPECT_GT(std::filesystem::file_size(out), 10000u);
  EXPECT_NE(ok.Errors.find("progress: "), std::string::npos);
}

TEST(TranscodeToolTest, StopSignalsStopCleanly) {
  const std::string source = Output("long.avi");
  vx::test::TestClipSpec spec;
  spec.seconds = 60;
  std::string error;
  ASSERT_TRUE(vx::test::WriteTestClip(spec, source, error)) << error;
  vx::test::LoadLibraries();
  for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(signal);
    const std::string out = Output("interrupted-" + std::to_string(signal) + ".mp4");
    std::filesystem::remove(out);
    const vx::test::TToolRun run = RunTranscodeTool({source, "--opt", "vcodec=libx264", out}, [&](pid_t pid) {
      // Interrupt once the output holds pictures, not just the header the
      // muxer writes before the first one (slow builds can be stopped in
      // between).
      for (int i = 0; i < 6000; ++i) {
        std::error_code ec;
        if (std::filesystem::exists(out, ec) && std::filesystem::file_size(out, ec) > 32 * 1024) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
      kill(pid, signal);
    });
    EXPECT_EQ(run.ExitCode, 1) << run.Errors;
    EXPECT_NE(run.Errors.find("stopped"), std::string::npos) << run.Errors;
    // The trailer was written: the file opens and has a duration.
    AVFormatContext* raw = nullptr;
    ASSERT_EQ(ff::avformat_open_input(&raw, out.c_str(), nullptr, nullptr), 0);
    vx::InputContextPtr ic(raw);
    ASSERT_GE(ff::avformat_find_stream_info(ic.get(), nullptr), 0);
    EXPECT_GT(ic->duration, 0);
    EXPECT_LT(ic->duration, 59 * AV_TIME_BASE);
  }
}
