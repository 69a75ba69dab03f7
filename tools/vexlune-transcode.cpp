// vexlune-transcode: runs one conversion with engine options and prints its
// log and progress.
//
//   vexlune-transcode [--threads N] [--in-opt name=value]... INPUT [--opt name=value]... OUTPUT
//
// --threads N: threads of each codec; 0 (the default) sizes them to the
// machine, 1 runs every codec on the task's own thread.
//
// The conversion is a task of the conversion component, so it gets every
// guard the window's rows and vexlune-batch get: inputs that are no regular
// file (a FIFO, a device) are refused before the libraries open them, and
// streams no encoder can take (a WAV claiming 1 Hz) before the run; the
// output is written under a hidden temporary name beside OUTPUT, stopped when
// it grows far beyond what the source allows, checked (it reopens and holds
// packets) and only then moved to OUTPUT. The engine options are handed to
// the task as they are: no field of the component's output record overrides
// them.
//
// Exit status: 0 when the task finished with a checked output, 1 with the
// reason when it failed or was stopped, 2 on a usage error. Ctrl-C, SIGTERM
// and SIGHUP stop the task cleanly: the codecs are drained, the trailer is
// written and the output up to that point is kept; a second signal of the
// same kind ends the program at once.
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "StopSignals.h"
#include "binding/CodecLibraries.h"
#include "binding/FFmpegApi.h"
#include "binding/FrameHook.h"
#include "binding/InstallLayout.h"
#include "component/Converter.h"
#include "component/SafeOutput.h"
#include "manual/Version.h"
#include "manual/vexlune-transcode.h"

namespace {

using namespace vx;

// Set by the stop signals' handler; read by the main thread.
std::atomic<bool> g_stopAsked{false};
static_assert(std::atomic<bool>::is_always_lock_free);

extern "C" void OnStopSignal(int) { g_stopAsked.store(true); }

struct TTranscodeCommand {
  std::vector<std::string> InputOptions, OutputOptions;  // name=value lines, in command-line order
  std::string Input, Output;
  int Threads = 0;
};

// The command line's outcome: a command to run, or the exit status to end
// with at once (help and version: 0; a usage error, already printed: 2).
struct TParsedCommand {
  std::optional<TTranscodeCommand> Command;
  int ExitStatus = 0;
};

// A usage error: the reason and the manual page's synopsis on stderr.
TParsedCommand Usage(const char* message) {
  std::fprintf(stderr, "vexlune-transcode: %s\nusage:\n%sTry 'vexlune-transcode --help' for the options.\n", message,
               manual::vexlune_transcode_helpSynopsis);
  return {std::nullopt, 2};
}

TParsedCommand ParseCommandLine(int argc, char** argv) {
  TTranscodeCommand command;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--in-opt" || arg == "--opt") {
      if (i + 1 >= argc) return Usage("an option needs name=value");
      const std::string line = argv[++i];
      if (arg == "--in-opt") {
        if (!command.Input.empty()) return Usage("--in-opt must come before the input");
        command.InputOptions.push_back(line);
      } else {
        if (command.Input.empty() || !command.Output.empty())
          return Usage("--opt must come between the input and the output");
        command.OutputOptions.push_back(line);
      }
    } else if (arg == "--threads") {
      if (i + 1 >= argc) return Usage("--threads needs a number");
      const std::string value = argv[++i];
      char* end = nullptr;
      const long count = std::strtol(value.c_str(), &end, 10);
      if (value.empty() || *end != '\0' || count < 0 || count > 64)
        return Usage("--threads takes a number of codec threads from 0 (as many as the machine has cores) to 64");
      command.Threads = static_cast<int>(count);
    } else if (arg == "-h" || arg == "--help") {
      std::fputs(manual::vexlune_transcode_help, stdout);
      return {std::nullopt, 0};
    } else if (arg == "--version") {
      std::printf("vexlune-transcode %s\n", manual::Version);
      return {std::nullopt, 0};
    } else if (command.Input.empty()) {
      command.Input = arg;
    } else if (command.Output.empty()) {
      command.Output = arg;
    } else {
      return Usage("more than one output");
    }
  }
  if (command.Input.empty() || command.Output.empty()) return Usage("an input and an output are needed");
  return {std::move(command), 0};
}

std::string ProgramFolder() {
  char path[4096];
  const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  if (n <= 0) return {};
  std::string exe(path, static_cast<size_t>(n));
  return exe.substr(0, exe.find_last_of('/'));
}

// The task's end as the component reports it, handed from the task's thread
// to the main thread.
class TTaskEnd {
 public:
  struct TResult {
    bool Finished = false;
    bool Exception = false;
    std::string Message;
  };

  // Component handlers, on the task's thread.
  void TaskEnded(bool finished, bool exception, const std::string& message) {
    std::lock_guard lock(mutex_);
    result_ = {finished, exception, message};
  }
  void BatchEnded() {
    {
      std::lock_guard lock(mutex_);
      batchEnded_ = true;
    }
    changed_.notify_all();
  }

  // Main thread: true once the component is done with the task (its own
  // end and the batch's have been raised), or false after the timeout.
  bool WaitFor(std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [this] { return batchEnded_; });
  }
  TResult Result() {
    std::lock_guard lock(mutex_);
    return result_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  TResult result_;
  bool batchEnded_ = false;
};

// Gives the component its single task, built from the command's engine
// options. Empty when the task is ready to start; otherwise the reason
// (the task is then removed again).
std::string SetUpTask(TConverter& converter, const TTranscodeCommand& command) {
  std::string lines;
  for (const std::string& line : command.InputOptions) lines += line + "\n";
  TInputOptions inputOptions;
  inputOptions.ExtOptions = lines;
  const std::int32_t index = converter.AddInputTask(command.Input, &inputOptions);
  if (index < 0) return converter.LastError();
  auto refuse = [&](std::string reason) {
    converter.ClearTasks();
    return reason;
  };
  TFFmpeg& task = converter.Tasks(index);
  task.SetCodecThreads(command.Threads);
  try {
    for (const std::string& line : command.OutputOptions) task.SetOptionText(line);
  } catch (const std::exception& error) {
    return refuse(error.what());
  }
  // Named by the user: a device or a FIFO of that name must not be replaced
  // by the rename that ends the run.
  if (std::string reason = CheckOutputFile(command.Output); !reason.empty()) return refuse(std::move(reason));
  // No output record: its fields would override the engine options given.
  if (!converter.SetTaskOutput(index, command.Output, nullptr)) return refuse(converter.LastError());
  // Formats that open their files themselves write none (null), several
  // (a numbered series of pictures) or one of another name: there is no
  // single file to check and move. A single picture keeps the name given.
  const AVOutputFormat* format = task.OutputFile(task.OutputFileCount() - 1)->oformat;
  if (format && (format->flags & AVFMT_NOFILE)) {
    const bool singlePicture =
        std::string_view(format->name) == "image2" && !ff::av_filename_number_test(command.Output.c_str());
    if (!singlePicture)
      return refuse(command.Output + ": the \"" + format->name +
                    "\" format writes no single file of that name, so its output could not be checked");
  }
  // A start sets the task's verbosity from the component's level: keep the
  // one the engine options chose ("v").
  converter.SetLogLevel(LogLevelFromNumber(task.Options().Limits.Verbosity));
  return {};
}

// Runs the task set up in converter to its end; stop signals stop it. The
// exit status.
int RunTask(TConverter& converter) {
  TTaskEnd end;
  converter.SetOnTerminate([&end](std::int32_t index, bool finished, bool exception, const std::string& message) {
    if (index >= 0)
      end.TaskEnded(finished, exception, message);
    else
      end.BatchEnded();
  });
  if (g_stopAsked.load()) {
    converter.ClearTasks();
    std::fputs("vexlune-transcode: stopped before the conversion began\n", stderr);
    return 1;
  }
  try {
    converter.StartTasks(1);
  } catch (const std::exception& error) {
    converter.ClearTasks();
    std::fprintf(stderr, "vexlune-transcode: %s\n", error.what());
    return 1;
  }
  bool stopSent = false;
  while (!end.WaitFor(std::chrono::milliseconds(100))) {
    if (g_stopAsked.load() && !stopSent) {
      stopSent = true;
      converter.StopTasks();
    }
  }
  converter.ClearTasks();
  converter.SetOnTerminate({});
  const TTaskEnd::TResult result = end.Result();
  if (result.Exception) {
    std::fprintf(stderr, "vexlune-transcode: %s\n",
                 result.Message.empty() ? "the conversion failed without a reason" : result.Message.c_str());
    return 1;
  }
  if (!result.Finished) {
    std::fprintf(stderr, "vexlune-transcode: %s\n", result.Message.empty() ? "stopped" : result.Message.c_str());
    return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const TParsedCommand parsed = ParseCommandLine(argc, argv);
  if (!parsed.Command) return parsed.ExitStatus;
  const TTranscodeCommand& command = *parsed.Command;

  if (!LoadCodecLibraries(ProgramFolder(), true)) {
    std::fprintf(stderr, "%s\n", CodecLibrariesError().c_str());
    return 1;
  }
  SetFrameHookFolder(ProgramHookFolder());
  // The libraries keep writing their own lines to stderr; the component's
  // events carry the task's.
  TConverter converter;
  converter.SetOnLog([](std::int32_t, TLogLevel level, const std::string& text) {
    std::fprintf(stderr, "[%d] %s\n", LogLevelNumber(level), text.c_str());
  });
  converter.SetOnProgress([](std::int32_t, std::int32_t frame, std::int32_t fps, std::int32_t timeMs, float quality,
                             float bitrate, std::int64_t size, std::int32_t total) {
    std::fprintf(stderr, "progress: frame=%d fps=%d time=%.2fs q=%.1f bitrate=%.1fkbit/s size=%lld total=%.2fs\n",
                 frame, fps, timeMs / 1000.0, quality, bitrate, static_cast<long long>(size),
                 total < 0 ? 0.0 : total / 1000.0);
  });

  // From here on a stop signal ends the conversion cleanly, also while the
  // files are being opened.
  InstallStopSignals(OnStopSignal);
  int status = 1;
  if (const std::string reason = SetUpTask(converter, command); !reason.empty())
    std::fprintf(stderr, "vexlune-transcode: %s\n", reason.c_str());
  else
    status = RunTask(converter);
  RestoreStopSignals();
  converter.SetOnLog({});
  converter.SetOnProgress({});
  return status;
}
