// vexlune-batch: converts files with an output format of the catalogue the
// way the main window's batch does, without a window (see BatchUsage).
//
// Each FILE is a row of the window's list: probed as the window does when
// adding it, then converted by the conversion component with the settings
// the window would give it. Rows go one after another, each in a task list
// of its own; with --parallel N, N rows are prepared and run side by side,
// and the next N start when all of them have ended.
//
// Output: a progress line on stderr at most every second, the task's error
// lines on stderr, and one line per row on stdout when its outcome is known
// ("row N: Done", "row N: Fail: MESSAGE", "row N: Abort"). Ctrl-C stops the
// batch: running rows end with complete outputs (codecs drained, trailers
// written) and every row not Done is reported as Abort; a second Ctrl-C
// ends the program at once.
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <deque>
#include <exception>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "BatchCommandLine.h"
#include "binding/FrameHook.h"
#include "binding/InstallLayout.h"
#include "component/Converter.h"
#include "manual/Version.h"

namespace {

using namespace vx;
using Clock = std::chrono::steady_clock;

// Set by the SIGINT handler; read by the main thread's wait loop.
std::atomic<bool> g_interrupted{false};
static_assert(std::atomic<bool>::is_always_lock_free);

extern "C" void OnInterrupt(int) { g_interrupted.store(true); }

std::string ProgramFolder() {
  char path[4096];
  const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  if (n <= 0) return {};
  std::string exe(path, static_cast<std::size_t>(n));
  return exe.substr(0, exe.find_last_of('/'));
}

std::string OneLine(std::string text) {
  for (char& c : text)
    if (c == '\n' || c == '\r') c = ' ';
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

enum class TOutcome { NotRun, Done, Fail, Abort };

struct TRowResult {
  TOutcome Outcome = TOutcome::NotRun;
  std::string Message;
};

// What the component's handlers hand to the main thread. The handlers run
// under the component's lock on task threads and take Mutex only briefly;
// the main thread never calls the component while it holds Mutex.
class TBatchEvents {
 public:
  struct TEnd {
    std::int32_t Index;
    bool Finished;
    bool Exception;
    std::string Message;
  };
  struct TProgress {
    std::int32_t Frame = -1;
    std::int32_t Duration_ms = 0;
    std::int32_t Total_ms = 0;
    std::int64_t Size_bytes = 0;
  };

  void Reset() {
    std::lock_guard lock(mutex_);
    batchEnded_ = false;
    ends_.clear();
    progress_.clear();
  }

  void Terminated(std::int32_t index, bool finished, bool exception, const std::string& message) {
    {
      std::lock_guard lock(mutex_);
      if (index < 0)
        batchEnded_ = true;
      else
        ends_.push_back({index, finished, exception, message});
    }
    changed_.notify_all();
  }

  void Progress(std::int32_t index, const TProgress& progress) {
    std::lock_guard lock(mutex_);
    progress_[index] = progress;
    freshProgress_ = true;
  }

  void Log(std::int32_t index, const std::string& line) {
    std::lock_guard lock(mutex_);
    // A decoder that complains about every packet must not fill the memory.
    if (logLines_.size() < 1000) logLines_.push_back({index, line});
  }

  // Waits until something changed or until deadline; then hands over the
  // task ends and log lines that arrived, and the latest progress when it
  // is new. True when the batch has ended.
  bool Wait(Clock::time_point deadline, std::vector<TEnd>& ends,
            std::vector<std::pair<std::int32_t, std::string>>& logLines,
            std::map<std::int32_t, TProgress>& progress) {
    std::unique_lock lock(mutex_);
    changed_.wait_until(lock, deadline, [this] { return batchEnded_ || !ends_.empty(); });
    ends.swap(ends_);
    ends_.clear();
    logLines.assign(logLines_.begin(), logLines_.end());
    logLines_.clear();
    progress.clear();
    if (freshProgress_) progress = progress_;
    freshProgress_ = false;
    return batchEnded_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool batchEnded_ = false;
  std::vector<TEnd> ends_;
  std::map<std::int32_t, TProgress> progress_;
  bool freshProgress_ = false;
  std::deque<std::pair<std::int32_t, std::string>> logLines_;
};

class TBatchRun {
 public:
  TBatchRun(const TBatchCommand& command, TConverter& converter)
      : command_(command), converter_(converter), choices_(command.Choices()) {}

  // The rows as the window lists them after adding the files: checked, with
  // the Video Size cell the probe gives (empty when the probe cannot open
  // the file; the row is still converted and normally fails then).
  void AddRows() {
    for (const std::string& file : command_.Files) {
      TBatchRow row{file, {}, true};
      TAVProbe& probe = converter_.Probe();
      if (probe.LoadFile(file)) {
        TAVVideoInfo video;
        if (probe.VideoStreamCount() > 0) probe.GetVideoInfo(video);
        row.VideoSize = VideoSizeCell(probe.VideoStreamCount() > 0, video.Width, video.Height);
        probe.CloseFile();
      }
      rows_.push_back(std::move(row));
    }
    results_.assign(rows_.size(), {});
  }

  // The record the first row's task would get, with its output file name.
  int PrintOptions() {
    try {
      TOutputOptions options = RowOutputOptions(choices_, rows_.front());
      options.FileName = OutputFile(rows_.front(), {}).string();
      std::fputs(OutputOptionsText(options).c_str(), stdout);
      return 0;
    } catch (const std::exception& error) {
      std::fprintf(stderr, "vexlune-batch: %s\n", error.what());
      return 1;
    }
  }

  int Run() {
    converter_.SetOnTerminate([this](std::int32_t index, bool finished, bool exception, const std::string& message) {
      events_.Terminated(index, finished, exception, message);
    });
    converter_.SetOnProgress([this](std::int32_t index, std::int32_t frame, std::int32_t, std::int32_t duration, float,
                                    float, std::int64_t size, std::int32_t total) {
      events_.Progress(index, {frame, duration, total, size});
    });
    converter_.SetOnLog([this](std::int32_t index, TLogLevel level, const std::string& line) {
      if (index >= 0 && level == llError) events_.Log(index, line);
    });

    int currentRow = -1;
    bool lastRow = false;
    while (!lastRow && !stopping_) {
      converter_.ClearTasks();
      chunk_.clear();
      claimed_.clear();
      while (static_cast<int>(chunk_.size()) < command_.Parallel && !lastRow) {
        if (g_interrupted.load()) {
          stopping_ = true;
          break;
        }
        const TRowStep step = NextCheckedRow(rows_, currentRow);
        currentRow = step.CurrentRow;
        lastRow = step.LastRow;
        if (step.Convert) PrepareRow(currentRow);
      }
      if (!chunk_.empty() && !stopping_) RunChunk();
    }
    converter_.ClearTasks();
    converter_.SetOnTerminate({});
    converter_.SetOnProgress({});
    converter_.SetOnLog({});

    bool allDone = true;
    for (std::size_t row = 0; row < results_.size(); ++row) {
      if (results_[row].Outcome == TOutcome::NotRun) Report(static_cast<int>(row), {TOutcome::Abort, {}});
      allDone = allDone && results_[row].Outcome == TOutcome::Done;
    }
    return allDone ? 0 : 1;
  }

 private:
  std::filesystem::path OutputFile(const TBatchRow& row, std::span<const std::filesystem::path> claimed) const {
    return OutputPath(RowInputPath(row), command_.OutputFolder, OutputExtension(choices_.CurrentExtension),
                      command_.Overwrite, claimed);
  }

  // Gives the row a task in the component's list, as the window does; a row
  // that cannot get one is reported as failed at once.
  void PrepareRow(int row) {
    const TBatchRow& batchRow = rows_[static_cast<std::size_t>(row)];
    std::int32_t index = -1;
    try {
      const std::string input = RowInputPath(batchRow);
      const std::filesystem::path output = OutputFile(batchRow, claimed_);
      TInputOptions inputOptions;
      inputOptions.FileName = input;
      inputOptions.StartTime = 0;
      index = converter_.AddInputTask(input, &inputOptions);
      if (index < 0) return Report(row, {TOutcome::Fail, converter_.LastError()});
      TOutputOptions outputOptions = RowOutputOptions(choices_, batchRow);
      if (!converter_.SetTaskOutput(index, output.string(), &outputOptions)) {
        const std::string reason = converter_.LastError();
        converter_.DeleteTask(index);
        return Report(row, {TOutcome::Fail, reason});
      }
      claimed_.push_back(output);
      // Indexes stay dense: only the newest task is ever deleted.
      chunk_.push_back(row);
    } catch (const std::exception& error) {
      if (index >= 0) converter_.DeleteTask(index);
      Report(row, {TOutcome::Fail, error.what()});
    }
  }

  void RunChunk() {
    events_.Reset();
    try {
      converter_.StartTasks(command_.Parallel);
    } catch (const std::exception& error) {
      // The rows cannot run without their tasks; the batch ends here.
      converter_.StopTasks();
      for (const int row : chunk_) Report(row, {TOutcome::Fail, error.what()});
      stopping_ = true;
      return;
    }
    Clock::time_point nextProgress = Clock::now() + std::chrono::seconds(1);
    bool stopAsked = false;
    for (bool ended = false; !ended;) {
      std::vector<TBatchEvents::TEnd> ends;
      std::vector<std::pair<std::int32_t, std::string>> logLines;
      std::map<std::int32_t, TBatchEvents::TProgress> progress;
      ended = events_.Wait(std::min(nextProgress, Clock::now() + std::chrono::milliseconds(100)), ends,
                           logLines, progress);
      for (const auto& [index, line] : logLines)
        std::fprintf(stderr, "row %d: %s\n", RowNumber(index), OneLine(line).c_str());
      for (const TBatchEvents::TEnd& end : ends) {
        if (end.Index >= static_cast<std::int32_t>(chunk_.size())) continue;
        const int row = chunk_[static_cast<std::size_t>(end.Index)];
        if (end.Exception)
          Report(row, {TOutcome::Fail, end.Message});
        else
          Report(row, {end.Finished ? TOutcome::Done : TOutcome::Abort, {}});
      }
      if (!progress.empty() && Clock::now() >= nextProgress) {
        PrintProgress(progress);
        nextProgress = Clock::now() + std::chrono::seconds(1);
      }
      if (g_interrupted.load() && !stopAsked) {
        stopAsked = true;
        stopping_ = true;
        std::fputs("vexlune-batch: stopping the batch\n", stderr);
        converter_.StopTasks();
      }
    }
  }

  int RowNumber(std::int32_t taskIndex) const {
    if (taskIndex < 0 || taskIndex >= static_cast<std::int32_t>(chunk_.size())) return 0;
    return chunk_[static_cast<std::size_t>(taskIndex)] + 1;
  }

  void PrintProgress(const std::map<std::int32_t, TBatchEvents::TProgress>& progress) const {
    std::string line = "progress:";
    for (const auto& [index, p] : progress) {
      char part[160];
      if (p.Total_ms > 0)
        std::snprintf(part, sizeof part, " row %d %lld%%", RowNumber(index),
                      static_cast<long long>(p.Duration_ms) * 100 / p.Total_ms);
      else
        std::snprintf(part, sizeof part, " row %d", RowNumber(index));
      line += part;
      std::snprintf(part, sizeof part, " (%.1f s, %lld bytes%s)", p.Duration_ms / 1000.0,
                    static_cast<long long>(p.Size_bytes),
                    p.Frame >= 0 ? (", " + std::to_string(p.Frame) + " frames").c_str() : "");
      line += part;
    }
    std::fprintf(stderr, "%s\n", line.c_str());
  }

  void Report(int row, TRowResult result) {
    if (result.Outcome == TOutcome::Fail) {
      result.Message = OneLine(result.Message);
      if (result.Message.empty()) result.Message = "the conversion failed without a reason";
      std::printf("row %d: Fail: %s\n", row + 1, result.Message.c_str());
    } else {
      std::printf("row %d: %s\n", row + 1, result.Outcome == TOutcome::Done ? "Done" : "Abort");
    }
    std::fflush(stdout);
    results_[static_cast<std::size_t>(row)] = std::move(result);
  }

  const TBatchCommand& command_;
  TConverter& converter_;
  const TBatchChoices choices_;
  std::vector<TBatchRow> rows_;
  std::vector<TRowResult> results_;
  std::vector<int> chunk_;  // rows whose tasks are in the list, by task index
  std::vector<std::filesystem::path> claimed_;  // outputs of the rows in chunk_
  bool stopping_ = false;
  TBatchEvents events_;
};

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  const TParsedCommand parsed = ParseBatchCommand(args);
  if (parsed.Help) {
    std::fputs(BatchUsage().c_str(), stdout);
    return 0;
  }
  if (parsed.Version) {
    std::printf("vexlune-batch %s\n", manual::Version);
    return 0;
  }
  if (!parsed.Command) {
    std::fprintf(stderr, "vexlune-batch: %s\n%s", parsed.Error.c_str(), BatchSynopsis().c_str());
    return 2;
  }
  const TBatchCommand& command = *parsed.Command;

  SetFrameHookFolder(ProgramHookFolder());
  TConverter converter;
  converter.SetLogLevel(llError);
  if (!converter.LoadLibraries(ProgramFolder(), 1)) {
    std::fprintf(stderr, "vexlune-batch: %s\n", converter.LastError().c_str());
    return 1;
  }
  TBatchRun batch(command, converter);
  batch.AddRows();
  if (command.PrintOptions) return batch.PrintOptions();

  struct sigaction action = {};
  action.sa_handler = OnInterrupt;
  action.sa_flags = SA_RESETHAND;  // a second Ctrl-C ends the program at once
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, nullptr);
  const int status = batch.Run();
  std::signal(SIGINT, SIG_DFL);
  return status;
}
