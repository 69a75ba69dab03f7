#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "TestMedia.h"
#include "binding/FFmpegPtr.h"

extern char** environ;

namespace {

struct TRun {
  int exitCode = -1;
  std::string errors;
};

// Starts the tool with its stderr in a file; `whileRunning` may act on the pid.
TRun RunTool(const std::vector<std::string>& args, const std::function<void(pid_t)>& whileRunning = {}) {
  const std::string errFile = vx::test::TestOutputDir() + "/tool-stderr-" + std::to_string(getpid()) + ".txt";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 2, errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  std::vector<std::string> all = {VEXLUNE_TRANSCODE_TOOL};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  TRun run;
  if (posix_spawn(&pid, VEXLUNE_TRANSCODE_TOOL, &actions, nullptr, argv.data(), environ) != 0) return run;
  posix_spawn_file_actions_destroy(&actions);
  if (whileRunning) whileRunning(pid);
  int status = 0;
  waitpid(pid, &status, 0);
  run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  std::ifstream in(errFile);
  std::stringstream text;
  text << in.rdbuf();
  run.errors = text.str();
  return run;
}

std::string Output(const std::string& name) { return vx::test::TestOutputPath("tool", name); }

}  // namespace

TEST(TranscodeToolTest, ExitCodesTellTheOutcome) {
  const std::string clip = vx::test::TestClipPath(vx::test::TestClip::VideoAvi);
  EXPECT_EQ(RunTool({}).exitCode, 2);
  EXPECT_EQ(RunTool({clip, "--in-opt", "ss=1", Output("late.avi")}).exitCode, 2);  // input option after the input

  const std::string missing = Output("missing.avi");
  const TRun failed = RunTool({missing, Output("never.avi")});
  EXPECT_EQ(failed.exitCode, 1);
  EXPECT_NE(failed.errors.find(missing + ": no such file or directory"), std::string::npos) << failed.errors;

  const std::string out = Output("ok.mp3");
  const TRun ok = RunTool({clip, "--opt", "acodec=libmp3lame", out});
  EXPECT_EQ(ok.exitCode, 0) << ok.errors;
  EXPECT_GT(std::filesystem::file_size(out), 10000u);
  EXPECT_NE(ok.errors.find("progress: "), std::string::npos);
}

TEST(TranscodeToolTest, InterruptStopsCleanly) {
  const std::string source = Output("long.avi");
  vx::test::TestClipSpec spec;
  spec.seconds = 60;
  std::string error;
  ASSERT_TRUE(vx::test::WriteTestClip(spec, source, error)) << error;
  const std::string out = Output("interrupted.mp4");
  const TRun run = RunTool({source, "--opt", "vcodec=libx264", out}, [&](pid_t pid) {
    // Interrupt once the output has begun to grow.
    for (int i = 0; i < 2000; ++i) {
      std::error_code ec;
      if (std::filesystem::exists(out, ec) && std::filesystem::file_size(out, ec) > 0) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    kill(pid, SIGINT);
  });
  EXPECT_EQ(run.exitCode, 1) << run.errors;
  EXPECT_NE(run.errors.find("stopped"), std::string::npos) << run.errors;
  // The trailer was written: the file opens and has a duration.
  vx::test::LoadLibraries();
  AVFormatContext* raw = nullptr;
  ASSERT_EQ(ff::avformat_open_input(&raw, out.c_str(), nullptr, nullptr), 0);
  vx::InputContextPtr ic(raw);
  ASSERT_GE(ff::avformat_find_stream_info(ic.get(), nullptr), 0);
  EXPECT_GT(ic->duration, 0);
  EXPECT_LT(ic->duration, 59 * AV_TIME_BASE);
}
