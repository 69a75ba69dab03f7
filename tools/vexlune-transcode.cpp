// vexlune-transcode: runs one engine task on this thread, the way the
// conversion component sets one up, and prints its log and progress.
//
//   vexlune-transcode [--threads N] [--in-opt name=value]... INPUT [--opt name=value]... OUTPUT
//
// --threads N: threads of each codec; 0 (the default) sizes them to the
// machine, 1 runs every codec on the task's own thread.
//
// Exit status: 0 when the task finished, 1 with the task's message when it
// failed or was stopped, 2 on a usage error. Ctrl-C, SIGTERM and SIGHUP stop
// the task cleanly: the codecs are drained and the trailer is written.
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "StopSignals.h"
#include "binding/CodecLibraries.h"
#include "binding/FrameHook.h"
#include "binding/InstallLayout.h"
#include "engine/FFmpeg.h"
#include "manual/Version.h"
#include "manual/vexlune-transcode.h"

namespace {

vx::TCustomFFmpeg* g_task = nullptr;

extern "C" void OnInterrupt(int) {
  // Stop only stores lock-free atomics while the task runs on this thread.
  if (g_task) g_task->Stop();
}

// A usage error: the reason and the manual page's synopsis on stderr.
int Usage(const char* message) {
  std::fprintf(stderr, "vexlune-transcode: %s\nusage:\n%sTry 'vexlune-transcode --help' for the options.\n", message,
               vx::manual::vexlune_transcode_helpSynopsis);
  return 2;
}

std::string ProgramFolder() {
  char path[4096];
  const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  if (n <= 0) return {};
  std::string exe(path, static_cast<size_t>(n));
  return exe.substr(0, exe.find_last_of('/'));
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> inputOptions, outputOptions;
  std::string input, output;
  int threads = 0;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--in-opt" || arg == "--opt") {
      if (i + 1 >= argc) return Usage("an option needs name=value");
      const std::string line = argv[++i];
      if (arg == "--in-opt") {
        if (!input.empty()) return Usage("--in-opt must come before the input");
        inputOptions.push_back(line);
      } else {
        if (input.empty() || !output.empty()) return Usage("--opt must come between the input and the output");
        outputOptions.push_back(line);
      }
    } else if (arg == "--threads") {
      if (i + 1 >= argc) return Usage("--threads needs a number");
      const std::string value = argv[++i];
      char* end = nullptr;
      const long count = std::strtol(value.c_str(), &end, 10);
      if (value.empty() || *end != '\0' || count < 0 || count > 64)
        return Usage("--threads takes a number of codec threads from 0 (as many as the machine has cores) to 64");
      threads = static_cast<int>(count);
    } else if (arg == "-h" || arg == "--help") {
      std::fputs(vx::manual::vexlune_transcode_help, stdout);
      return 0;
    } else if (arg == "--version") {
      std::printf("vexlune-transcode %s\n", vx::manual::Version);
      return 0;
    } else if (input.empty()) {
      input = arg;
    } else if (output.empty()) {
      output = arg;
    } else {
      return Usage("more than one output");
    }
  }
  if (input.empty() || output.empty()) return Usage("an input and an output are needed");

  if (!vx::LoadCodecLibraries(ProgramFolder(), true)) {
    std::fprintf(stderr, "%s\n", vx::CodecLibrariesError().c_str());
    return 1;
  }
  vx::SetFrameHookFolder(vx::ProgramHookFolder());
  vx::TCustomFFmpeg task;
  task.PrepareTask();
  task.SetCodecThreads(threads);
  task.OnLog = [](int level, const std::string& text) { std::fprintf(stderr, "[%d] %s\n", level, text.c_str()); };
  task.OnProgress = [](int frame, int fps, int timeMs, float quality, float bitrate, int64_t size, int total) {
    std::fprintf(stderr, "progress: frame=%d fps=%d time=%.2fs q=%.1f bitrate=%.1fkbit/s size=%lld total=%.2fs\n",
                 frame, fps, timeMs / 1000.0, quality, bitrate, static_cast<long long>(size),
                 total < 0 ? 0.0 : total / 1000.0);
  };
  std::string failure;
  try {
    for (const std::string& line : inputOptions) task.SetOptionText(line);
    if (!task.OpenInputFile(input)) failure = task.ErrorText;
    if (failure.empty()) {
      for (const std::string& line : outputOptions) task.SetOptionText(line);
      if (!task.OpenOutputFile(output)) failure = task.ErrorText;
    }
  } catch (const std::exception& error) {
    failure = error.what();
  }
  if (!failure.empty()) {
    std::fprintf(stderr, "vexlune-transcode: %s\n", failure.c_str());
    return 1;
  }

  g_task = &task;
  vx::InstallStopSignals(OnInterrupt);
  task.Start(false);
  vx::RestoreStopSignals();
  g_task = nullptr;
  if (task.ExceptionRaised()) {
    std::fprintf(stderr, "vexlune-transcode: %s\n", task.ExceptionMessage().c_str());
    return 1;
  }
  if (!task.Finished()) {
    std::fprintf(stderr, "vexlune-transcode: stopped\n");
    return 1;
  }
  return 0;
}
