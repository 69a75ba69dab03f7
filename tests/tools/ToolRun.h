// Runs a command-line tool in a child process for the tool tests, with its
// standard output and error kept in files of the running test's folder.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "TestMedia.h"
#include "binding/FFmpegApi.h"
#include "binding/FFmpegPtr.h"

extern char** environ;

namespace vx::test {

struct TToolRun {
  int ExitCode = -1;  // -1 when the tool did not start or did not exit by itself
  std::string Out;    // the row lines, or the printed options
  std::string Errors;
};

inline std::string ReadWholeFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// A new, empty folder of the running test.
inline std::string FreshTestFolder(const std::string& area, const std::string& name) {
  const std::filesystem::path folder =
      std::filesystem::path(TestOutputPath(area, name + ".marker")).parent_path() / name;
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  return folder.string();
}

// A generated clip under TestOutputDir()/folder, made once per build tree
// (written under a name of this process and renamed, so test programs run
// side by side never read half a clip). Throws when it cannot be made.
inline std::string CachedTestClip(const std::string& folder, const std::string& name, const TestClipSpec& spec) {
  LoadLibraries();
  const std::filesystem::path path = std::filesystem::path(TestOutputDir()) / folder / name;
  if (std::filesystem::exists(path)) return path.string();
  std::filesystem::create_directories(path.parent_path());
  const std::filesystem::path temp = path.parent_path() / ("part" + std::to_string(::getpid()) + "-" + name);
  std::string error;
  if (!WriteTestClip(spec, temp.string(), error)) {
    std::filesystem::remove(temp);
    throw std::runtime_error("cannot make " + name + ": " + error);
  }
  std::filesystem::rename(temp, path);
  return path.string();
}

// A written file opened with its stream details read, or null when either
// fails.
inline InputContextPtr OpenMedia(const std::string& path) {
  AVFormatContext* raw = nullptr;
  if (ff::avformat_open_input(&raw, path.c_str(), nullptr, nullptr) != 0) return nullptr;
  InputContextPtr input(raw);
  if (ff::avformat_find_stream_info(input.get(), nullptr) < 0) return nullptr;
  return input;
}

// Runs `program` with args; its output files go to the test's folder under
// `area`. whileRunning may act on the child (send it a signal, say) before
// the wait.
inline TToolRun RunTool(const char* program, const std::string& area, const std::vector<std::string>& args,
                        const std::function<void(pid_t)>& whileRunning = {}) {
  const std::string outFile = TestOutputPath(area, "stdout.txt");
  const std::string errFile = TestOutputPath(area, "stderr.txt");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, 2, errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  std::vector<std::string> all = {program};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  TToolRun run;
  const int spawned = posix_spawn(&pid, program, &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return run;
  if (whileRunning) whileRunning(pid);
  int status = 0;
  waitpid(pid, &status, 0);
  run.ExitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  run.Out = ReadWholeFile(outFile);
  run.Errors = ReadWholeFile(errFile);
  return run;
}

using TBatchToolRun = TToolRun;

// The batch tool without its quality measurement, which would add the
// size and SSIM to every video row's line; the measurement's own tests use
// RunMeasuringBatchTool.
inline TBatchToolRun RunBatchTool(const std::vector<std::string>& args,
                                  const std::function<void(pid_t)>& whileRunning = {}) {
  std::vector<std::string> all = {"--no-measure"};
  all.insert(all.end(), args.begin(), args.end());
  return RunTool(VEXLUNE_BATCH_TOOL, "batch-tool", all, whileRunning);
}

inline TBatchToolRun RunMeasuringBatchTool(const std::vector<std::string>& args) {
  return RunTool(VEXLUNE_BATCH_TOOL, "batch-tool", args);
}

}  // namespace vx::test
