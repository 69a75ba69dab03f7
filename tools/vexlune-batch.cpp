// vexlune-batch: converts files with an output format of the catalogue the
// way the main window's batch does, without a window (see BatchUsage).
//
// Each FILE is a row of the window's list: probed as the window does when
// adding it, then converted by the conversion component with the settings
// the window would give it. Rows go one after another, each in a task list
// of its own; with --parallel N, up to N rows run side by side, each in a
// conversion component of its own (a slot), and a row is prepared (its
// input opened) and started as soon as a slot frees, so at most N inputs
// are open at once and a long row never holds back the others. Codec
// threads: --threads N gives each row N; by default one row at a time lets
// the engine size its codecs to the machine, and N rows at a time share the
// cores among them.
//
// Output: a progress line on stderr at most every second, the task's error
// lines on stderr, and one line per row on stdout when its outcome is known
// ("row N: Done", "row N: Fail: MESSAGE", "row N: Abort"). Ctrl-C, SIGTERM
// and SIGHUP stop the batch: running rows end with complete outputs (codecs
// drained, trailers written; stderr says where each stopped) and every row
// not Done is reported as Abort; a second signal of the same kind ends the
// program at once. Outputs are written under hidden temporary names and get
// their final names only once complete.
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <deque>
#include <exception>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "BatchCommandLine.h"
#include "StopSignals.h"
#include "binding/FrameHook.h"
#include "binding/InstallLayout.h"
#include "component/Converter.h"
#include "component/RowGoalRun.h"
#include "manual/Version.h"
#include "profiles/RowScheduler.h"

namespace {

using namespace vx;
using Clock = std::chrono::steady_clock;

// Set by the stop signals' handler; read by the main thread's wait loop.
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

// What the components' handlers hand to the main thread. The handlers run
// under their component's lock on task threads and take Mutex only briefly;
// the main thread never calls a component while it holds Mutex.
class TBatchEvents {
 public:
  struct TEnd {
    int Slot;
    std::int32_t Index;  // -1: the slot's task list has ended (its batch)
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

  void Terminated(int slot, std::int32_t index, bool finished, bool exception, const std::string& message) {
    {
      std::lock_guard lock(mutex_);
      ends_.push_back({slot, index, finished, exception, message});
      if (index < 0) progress_.erase(slot);
    }
    changed_.notify_all();
  }

  void Progress(int slot, const TProgress& progress) {
    std::lock_guard lock(mutex_);
    progress_[slot] = progress;
    freshProgress_ = true;
  }

  void Log(int slot, const std::string& line) {
    std::lock_guard lock(mutex_);
    // A decoder that complains about every packet must not fill the memory.
    if (logLines_.size() < 1000) logLines_.push_back({slot, line});
  }

  // Waits until a task or a slot ended or until deadline; then hands over
  // the ends and log lines that arrived, in order, and the latest progress
  // of the slots when it is new.
  void Wait(Clock::time_point deadline, std::vector<TEnd>& ends, std::vector<std::pair<int, std::string>>& logLines,
            std::map<int, TProgress>& progress) {
    std::unique_lock lock(mutex_);
    changed_.wait_until(lock, deadline, [this] { return !ends_.empty(); });
    ends.swap(ends_);
    ends_.clear();
    logLines.assign(logLines_.begin(), logLines_.end());
    logLines_.clear();
    progress.clear();
    if (freshProgress_) progress = progress_;
    freshProgress_ = false;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<TEnd> ends_;
  std::map<int, TProgress> progress_;
  bool freshProgress_ = false;
  std::deque<std::pair<int, std::string>> logLines_;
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
        if (probe.VideoStreamCount() > 0) row.DisplayAspect = video.DisplayAspect;
        probe.CloseFile();
      }
      rows_.push_back(std::move(row));
    }
    results_.assign(rows_.size(), {});
    // Fewer rows than slots: the rows there are share the cores.
    const int rowSlots = std::max(1, std::min(command_.Parallel, static_cast<int>(rows_.size())));
    const int cores = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    codecThreads_ = RowCodecThreads(command_.Threads, rowSlots, cores);
  }

  // The record the first row's task would get, with its output file name.
  int PrintOptions() {
    try {
      TOutputOptions options = RowOptions(rows_.front());
      options.FileName = OutputPath(RowInputPath(rows_.front()), command_.OutputFolder,
                                    OutputExtension(choices_.CurrentExtension), command_.Overwrite)
                             .string();
      std::fputs(OutputOptionsText(options).c_str(), stdout);
      return 0;
    } catch (const std::exception& error) {
      std::fprintf(stderr, "vexlune-batch: %s\n", error.what());
      return 1;
    }
  }

  // Converts the rows, as many at a time as there are slots, until every
  // row ended or a stop (an interrupt) ended the batch. 0 when every row is
  // Done.
  int Run() {
    OpenSlots();
    TRowScheduler scheduler(static_cast<int>(slots_.size()));
    Clock::time_point nextProgress = Clock::now() + std::chrono::seconds(1);
    bool stopAsked = false;
    while (true) {
      StartWaitingRows(scheduler);
      if (scheduler.Finished()) break;
      TakeEvents(scheduler, nextProgress);
      if (g_interrupted.load() && !stopAsked) {
        stopAsked = true;
        StopRunningRows();
      }
    }
    CloseSlots();
    return ReportRowsNotRun();
  }

 private:
  // One row converting at a time, in a component of its own.
  struct TSlot {
    TConverter* Converter = nullptr;
    std::unique_ptr<TConverter> Own;    // all slots but the first
    int Row = -1;                       // the row converting here; -1: free
    std::filesystem::path Output;       // that row's output
    std::unique_ptr<TRowGoalRun> Goal;  // that row's series of tasks, for a promised result
  };

  // The first slot converts with the component that probed the rows; the
  // others get their own. The libraries are loaded once per process.
  void OpenSlots() {
    slots_.resize(static_cast<std::size_t>(std::max(1, command_.Parallel)));
    for (std::size_t i = 0; i < slots_.size(); ++i) {
      TSlot& slot = slots_[i];
      if (i == 0) {
        slot.Converter = &converter_;
      } else {
        slot.Own = std::make_unique<TConverter>();
        slot.Own->SetLogLevel(converter_.LogLevel());
        slot.Own->SetOverwriteOutputs(converter_.OverwriteOutputs());
        slot.Converter = slot.Own.get();
      }
      Connect(*slot.Converter, static_cast<int>(i));
    }
  }

  // Starts the rows the scheduler hands out while slots are free and no
  // stop is under way; once stopping, the scheduler hands out no more.
  void StartWaitingRows(TRowScheduler& scheduler) {
    while (!stopping_) {
      if (g_interrupted.load()) {
        stopping_ = true;
        break;
      }
      const std::optional<int> row = scheduler.NextRow(rows_);
      if (!row) break;
      if (!StartRow(FreeSlot(), *row)) scheduler.Ended(*row);
    }
    if (stopping_) scheduler.Stop();
  }

  // Waits a little for the slots' events, then prints their log lines,
  // takes the ends of tasks and slots, and prints the progress at most once
  // a second (nextProgress: when it may next be printed).
  void TakeEvents(TRowScheduler& scheduler, Clock::time_point& nextProgress) {
    std::vector<TBatchEvents::TEnd> ends;
    std::vector<std::pair<int, std::string>> logLines;
    std::map<int, TBatchEvents::TProgress> progress;
    events_.Wait(std::min(nextProgress, Clock::now() + std::chrono::milliseconds(100)), ends, logLines, progress);
    for (const auto& [slot, line] : logLines)
      std::fprintf(stderr, "row %d: %s\n", slots_[static_cast<std::size_t>(slot)].Row + 1, OneLine(line).c_str());
    for (const TBatchEvents::TEnd& end : ends) Ended(scheduler, end);
    if (!progress.empty() && Clock::now() >= nextProgress) {
      PrintProgress(progress);
      nextProgress = Clock::now() + std::chrono::seconds(1);
    }
  }

  // A task's end reports its row; the slot's end (index -1) frees the slot.
  void Ended(TRowScheduler& scheduler, const TBatchEvents::TEnd& end) {
    TSlot& slot = slots_[static_cast<std::size_t>(end.Slot)];
    if (slot.Row < 0) return;
    if (slot.Goal && !GoalTaskEnded(slot, end)) return;
    if (end.Index < 0) {
      // Nothing of the slot's component runs any more: the slot frees.
      slot.Converter->ClearTasks();
      scheduler.Ended(slot.Row);
      slot.Row = -1;
      slot.Output.clear();
      slot.Goal.reset();
    } else if (end.Exception) {
      Report(slot.Row, {TOutcome::Fail, end.Message});
    } else {
      if (!end.Finished && !end.Message.empty())
        std::fprintf(stderr, "row %d: %s\n", slot.Row + 1, OneLine(end.Message).c_str());
      Report(slot.Row, {end.Finished ? TOutcome::Done : TOutcome::Abort, {}});
    }
  }

  // A task of a row with a promised result ended: its run decides what
  // follows. True when the slot's end goes on as a row's end (the run has
  // its outcome, now reported); false while the run goes on with its next
  // task.
  bool GoalTaskEnded(TSlot& slot, const TBatchEvents::TEnd& end) {
    TRowGoalRun& run = *slot.Goal;
    if (end.Index >= 0) {
      run.TaskEnded(end.Finished, end.Exception, end.Message, slot.Converter->Tasks(end.Index).WrittenOutputName);
      PrintGoalLog(slot);
      return false;
    }
    slot.Converter->ClearTasks();
    if (stopping_) run.Stop();
    try {
      if (StartNextGoalTask(*slot.Converter, run)) return false;
    } catch (const std::exception& error) {
      slot.Converter->StopTasks();
      run.TaskNotStarted(error.what());
    }
    PrintGoalLog(slot);
    ReportGoalOutcome(slot.Row, run);
    return true;
  }

  void PrintGoalLog(TSlot& slot) {
    for (const std::string& line : slot.Goal->TakeLogLines())
      std::fprintf(stderr, "row %d: %s\n", slot.Row + 1, OneLine(line).c_str());
  }

  void ReportGoalOutcome(int row, const TRowGoalRun& run) {
    switch (run.Outcome()) {
      case goDone:
        return Report(row, {TOutcome::Done, {}});
      case goAbort:
        return Report(row, {TOutcome::Abort, {}});
      default:
        return Report(row, {TOutcome::Fail, run.OutcomeMessage()});
    }
  }

  // The first interrupt: no row starts any more, the running ones stop.
  void StopRunningRows() {
    stopping_ = true;
    std::fputs("vexlune-batch: stopping the batch\n", stderr);
    for (TSlot& slot : slots_)
      if (slot.Row >= 0) slot.Converter->StopTasks();
  }

  void CloseSlots() {
    for (TSlot& slot : slots_) {
      slot.Converter->ClearTasks();
      slot.Converter->SetOnTerminate({});
      slot.Converter->SetOnProgress({});
      slot.Converter->SetOnLog({});
    }
    slots_.clear();
  }

  // Rows that never started end as Abort. 0 when every row is Done, else 1.
  int ReportRowsNotRun() {
    bool allDone = true;
    for (std::size_t row = 0; row < results_.size(); ++row) {
      if (results_[row].Outcome == TOutcome::NotRun) Report(static_cast<int>(row), {TOutcome::Abort, {}});
      allDone = allDone && results_[row].Outcome == TOutcome::Done;
    }
    return allDone ? 0 : 1;
  }

  void Connect(TConverter& converter, int slot) {
    converter.SetOnTerminate(
        [this, slot](std::int32_t index, bool finished, bool exception, const std::string& message) {
          events_.Terminated(slot, index, finished, exception, message);
        });
    converter.SetOnProgress([this, slot](std::int32_t, std::int32_t frame, std::int32_t, std::int32_t duration, float,
                                         float, std::int64_t size, std::int32_t total) {
      events_.Progress(slot, {frame, duration, total, size});
    });
    converter.SetOnLog([this, slot](std::int32_t index, TLogLevel level, const std::string& line) {
      if (index >= 0 && level == llError) events_.Log(slot, line);
    });
  }

  TSlot& FreeSlot() {
    for (TSlot& slot : slots_)
      if (slot.Row < 0) return slot;
    // The scheduler hands out a row only while a slot is free.
    throw std::logic_error("no free slot for a row");
  }

  TOutputOptions RowOptions(const TBatchRow& row) const {
    TOutputOptions options = RowOutputOptions(choices_, row);
    options.CodecThreads = codecThreads_;
    return options;
  }

  // Gives the row a task in the slot's component, as the window does, and
  // starts it. A row that cannot get one is reported as failed at once
  // (false: the slot stays free). The output name avoids the files of the
  // rows running in the other slots, whose files may not exist yet.
  bool StartRow(TSlot& slot, int row) {
    const TBatchRow& batchRow = rows_[static_cast<std::size_t>(row)];
    TConverter& converter = *slot.Converter;
    converter.ClearTasks();
    std::vector<std::filesystem::path> claimed;
    for (const TSlot& other : slots_)
      if (other.Row >= 0) claimed.push_back(other.Output);
    std::int32_t index = -1;
    try {
      const std::string input = RowInputPath(batchRow);
      const std::filesystem::path output = OutputPath(
          input, command_.OutputFolder, OutputExtension(choices_.CurrentExtension), command_.Overwrite, claimed);
      TInputOptions inputOptions;
      inputOptions.FileName = input;
      inputOptions.StartTime = 0;
      index = converter.AddInputTask(input, &inputOptions);
      if (index < 0) {
        Report(row, {TOutcome::Fail, converter.LastError()});
        return false;
      }
      TOutputOptions outputOptions = RowOptions(batchRow);
      if (choices_.Goal.Kind != gkNone) {
        converter.ClearTasks();
        return StartGoalRow(slot, row, input, output, outputOptions);
      }
      if (!converter.SetTaskOutput(index, output.string(), &outputOptions)) {
        const std::string reason = converter.LastError();
        converter.ClearTasks();
        Report(row, {TOutcome::Fail, reason});
        return false;
      }
      slot.Row = row;
      slot.Output = output;
    } catch (const std::exception& error) {
      converter.ClearTasks();
      Report(row, {TOutcome::Fail, error.what()});
      return false;
    }
    try {
      converter.StartTasks(1);
    } catch (const std::exception& error) {
      // The rows cannot run without their threads; the batch ends here.
      converter.StopTasks();
      converter.ClearTasks();
      slot.Row = -1;
      slot.Output.clear();
      Report(row, {TOutcome::Fail, error.what()});
      stopping_ = true;
      for (TSlot& other : slots_)
        if (other.Row >= 0) other.Converter->StopTasks();
      return false;
    }
    return true;
  }

  // A row with a promised result starts the first task of its series.
  bool StartGoalRow(TSlot& slot, int row, const std::string& input, const std::filesystem::path& output,
                    const TOutputOptions& options) {
    slot.Goal = std::make_unique<TRowGoalRun>(choices_.Goal, choices_.CatalogueText, input, output.string(), options,
                                              DefaultQualityMeter());
    slot.Row = row;
    slot.Output = output;
    try {
      if (StartNextGoalTask(*slot.Converter, *slot.Goal)) return true;
    } catch (const std::exception& error) {
      slot.Converter->StopTasks();
      slot.Goal->TaskNotStarted(error.what());
    }
    PrintGoalLog(slot);
    ReportGoalOutcome(row, *slot.Goal);
    slot.Converter->ClearTasks();
    slot.Goal.reset();
    slot.Row = -1;
    slot.Output.clear();
    return false;
  }

  void PrintProgress(const std::map<int, TBatchEvents::TProgress>& progress) const {
    std::string line = "progress:";
    for (const auto& [slot, p] : progress) {
      const int row = slots_[static_cast<std::size_t>(slot)].Row + 1;
      if (row <= 0) continue;
      char part[160];
      if (p.Total_ms > 0)
        std::snprintf(part, sizeof part, " row %d %lld%%", row,
                      static_cast<long long>(p.Duration_ms) * 100 / p.Total_ms);
      else
        std::snprintf(part, sizeof part, " row %d", row);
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
  std::vector<TSlot> slots_;
  int codecThreads_ = 0;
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
  if (parsed.ListFormats) {
    std::fputs(FormatListText().c_str(), stdout);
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
  converter.SetOverwriteOutputs(command.Overwrite == omOverwrite);
  if (!converter.LoadLibraries(ProgramFolder(), 1)) {
    std::fprintf(stderr, "vexlune-batch: %s\n", converter.LastError().c_str());
    return 1;
  }
  TBatchRun batch(command, converter);
  batch.AddRows();
  if (command.PrintOptions) return batch.PrintOptions();

  InstallStopSignals(OnInterrupt);
  const int status = batch.Run();
  RestoreStopSignals();
  return status;
}
