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
// ("row N: Done", "row N: Fail: MESSAGE", "row N: Abort"); a Done row with
// video waits for its quality measurement, which runs while the next rows
// convert: "row N: Done (12.4 MB, SSIM 0.982)" (BatchQuality.h). Ctrl-C, SIGTERM
// and SIGHUP stop the batch: running rows end with complete outputs (codecs
// drained, trailers written; stderr says where each stopped) and every row
// not Done is reported as Abort; a second signal of the same kind ends the
// program at once. Outputs are written under hidden temporary names and get
// their final names only once complete.
//
// With --recursive a folder among the FILEs gives the media files under it
// (BatchFolders.h); no two rows of a batch get one output name. --watch DIR
// runs a batch for each set of files that settle under DIR (WatchFolder.h).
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
#include "BatchFolders.h"
#include "BatchQuality.h"
#include "StopSignals.h"
#include "WatchFolder.h"
#include "binding/FrameHook.h"
#include "binding/InstallLayout.h"
#include "component/Converter.h"
#include "component/ConverterTasks.h"
#include "component/GoalRowTasks.h"
#include "manual/Version.h"
#include "profiles/BatchRunner.h"
#include "profiles/FolderRules.h"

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

  // Ends a Wait at once (a measurement's result arrived). Any thread.
  void Wake() {
    {
      std::lock_guard lock(mutex_);
      woken_ = true;
    }
    changed_.notify_all();
  }

  // Waits until a task or a slot ended, Wake was called, or until deadline; then hands over
  // the ends and log lines that arrived, in order, and the latest progress
  // of the slots when it is new.
  void Wait(Clock::time_point deadline, std::vector<TEnd>& ends, std::vector<std::pair<int, std::string>>& logLines,
            std::map<int, TProgress>& progress) {
    std::unique_lock lock(mutex_);
    changed_.wait_until(lock, deadline, [this] { return !ends_.empty() || woken_; });
    woken_ = false;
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
  bool woken_ = false;
  std::deque<std::pair<int, std::string>> logLines_;
};

class TBatchRun {
 public:
  // inputs: the rows' files, numbered from firstRow in the row lines; taken:
  // outputs of earlier batches that no row may be written to.
  TBatchRun(const TBatchCommand& command, TConverter& converter, std::vector<TBatchInput> inputs, int firstRow = 1,
            std::vector<std::filesystem::path> taken = {})
      : command_(command),
        converter_(converter),
        choices_(command.Choices()),
        inputs_(std::move(inputs)),
        firstRow_(firstRow),
        taken_(std::move(taken)) {}

  // How each row ended and the output it was given, for a watched folder.
  std::vector<TWatchRowEnd> RowEnds() const {
    std::vector<TWatchRowEnd> ends;
    for (std::size_t row = 0; row < results_.size(); ++row)
      ends.push_back({results_[row].Outcome == TOutcome::Done ? TWatchOutcome::Done :
                      results_[row].Outcome == TOutcome::Fail ? TWatchOutcome::Fail :
                                                                TWatchOutcome::Abort,
                      outputs_[row].string()});
    return ends;
  }

  // The rows as the window lists them after adding the files: checked, with
  // the Video Size cell the probe gives (empty when the probe cannot open
  // the file; the row is still converted and normally fails then).
  void AddRows() {
    for (const TBatchInput& input : inputs_) {
      const std::string& file = input.File;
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
    outputs_.assign(rows_.size(), {});
    std::vector<std::filesystem::path> inputPaths;
    for (const TBatchRow& row : rows_) inputPaths.emplace_back(RowInputPath(row));
    outputNames_.ReserveInputs(inputPaths);
    // Fewer rows than slots: the rows there are share the cores.
    const int rowSlots = std::max(1, std::min(command_.Parallel, static_cast<int>(rows_.size())));
    const int cores = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    codecThreads_ = RowCodecThreads(command_.Threads, rowSlots, cores);
  }

  // The record the first row's task would get, with its output file name.
  int PrintOptions() {
    try {
      if (rows_.empty()) throw std::runtime_error("no media file to print the settings of");
      TRowTask task;
      task.Source = &rows_.front();
      const std::string input = RowInputPath(rows_.front());
      task.Output =
          OutputPath(input, OutputFolderFor(command_.OutputFolder, input, inputs_.front().Root, command_.Mirror),
                     OutputExtension(choices_.CurrentExtension), command_.Overwrite);
      FillRowTask(task, RowSettings(), {});
      task.Options.FileName = task.Output.string();
      std::fputs(OutputOptionsText(task.Options).c_str(), stdout);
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
    ConnectRunner();
    Clock::time_point nextProgress = Clock::now() + std::chrono::seconds(1);
    bool stopAsked = false;
    // Interrupted before the first row: no row starts.
    if (!g_interrupted.load()) {
      std::vector<TRowTasks*> slotTasks;
      for (TSlot& slot : slots_) slotTasks.push_back(slot.Goal.get());
      runner_.Start(slotTasks, false);
    }
    while (runner_.Active() || !runner_.NothingRunning() || quality_.Pending()) {
      TakeEvents(nextProgress, stopAsked);
    }
    CloseSlots();
    return ReportRowsNotRun();
  }

 private:
  // One row converting at a time, in a component of its own.
  struct TSlot {
    TConverter* Converter = nullptr;
    std::unique_ptr<TConverter> Own;  // all slots but the first
    std::unique_ptr<TConverterTasks> Tasks;
    // The slot as the runner sees it: a row with --fit-size or --match-ssim
    // runs there as a series of tasks (without one, Tasks itself).
    std::unique_ptr<TGoalRowTasks> Goal;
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
      slot.Tasks = std::make_unique<TConverterTasks>(*slot.Converter);
      slot.Goal = std::make_unique<TGoalRowTasks>(
          *slot.Tasks, command_.Goal, choices_.CatalogueText,
          [this, i](std::int32_t index) { events_.Terminated(static_cast<int>(i), index, false, false, {}); });
      Connect(*slot.Converter, static_cast<int>(i));
    }
  }

  TRowSettings RowSettings() {
    TRowSettings settings;
    settings.Choices = choices_;
    settings.OutputFolder = command_.OutputFolder;
    settings.Overwrite = command_.Overwrite;
    settings.CodecThreads = codecThreads_;
    // Names are unique across the batch and the outputs of earlier batches
    // (taken_), in the row's mirrored subfolder with --mirror.
    settings.OutputName = [this](const std::string& input, int row) {
      const std::filesystem::path folder =
          OutputFolderFor(command_.OutputFolder, input, inputs_[static_cast<std::size_t>(row)].Root, command_.Mirror);
      std::filesystem::path output =
          outputNames_.Claim(input, folder, OutputExtension(choices_.CurrentExtension), command_.Overwrite, taken_);
      outputs_[static_cast<std::size_t>(row)] = output;
      return output;
    };
    return settings;
  }

  // The runner prepares and starts the rows; the batch reports them.
  void ConnectRunner() {
    runner_.Events.Rows = [this] { return rows_; };
    runner_.Events.Settings = [this] { return RowSettings(); };
    runner_.Events.RowFailed = [this](int row, int, const TPreparedRow& prepared) {
      Report(row, {TOutcome::Fail, prepared.Reason});
    };
    runner_.Events.RowEnded = [this](const TRowEnd& end) {
      // A Done row's line waits for its measurement; the slot frees at once.
      if (end.Outcome == roDone && MeasureRow(end)) return;
      if (end.Outcome == roAbort && !end.Message.empty())
        std::fprintf(stderr, "row %d: %s\n", end.Row + firstRow_, OneLine(end.Message).c_str());
      Report(end.Row, {end.Outcome == roDone  ? TOutcome::Done :
                       end.Outcome == roAbort ? TOutcome::Abort :
                                                TOutcome::Fail,
                       end.Outcome == roDone ? std::string() : end.Message});
    };
  }

  // Waits a little for the slots' events, then prints their log lines,
  // hands the ends of tasks and slots to the runner (which starts the next
  // rows), and prints the progress at most once a second (nextProgress:
  // when it may next be printed). The first interrupt stops the batch
  // before any end is taken, so that no row starts after it.
  void TakeEvents(Clock::time_point& nextProgress, bool& stopAsked) {
    std::vector<TBatchEvents::TEnd> ends;
    std::vector<std::pair<int, std::string>> logLines;
    std::map<int, TBatchEvents::TProgress> progress;
    events_.Wait(std::min(nextProgress, Clock::now() + std::chrono::milliseconds(100)), ends, logLines, progress);
    for (const auto& [slot, line] : logLines)
      std::fprintf(stderr, "row %d: %s\n", runner_.SlotRow(slot) + firstRow_, OneLine(line).c_str());
    if (g_interrupted.load() && !stopAsked) {
      stopAsked = true;
      std::fputs("vexlune-batch: stopping the batch\n", stderr);
      runner_.Stop();
      // Rows already Done do not wait for their measurement any more.
      for (const int row : quality_.Cancel()) Report(row, {TOutcome::Done, {}});
    }
    for (const TBatchEvents::TEnd& end : ends) {
      TGoalRowTasks& slot = *slots_[static_cast<std::size_t>(end.Slot)].Goal;
      const std::vector<TGoalRowTasks::TEnd> passed = slot.Ended({end.Index, end.Finished, end.Exception, end.Message});
      PrintGoalLog(slot, end.Slot);
      for (const TGoalRowTasks::TEnd& taskEnd : passed)
        runner_.TaskEnded(end.Slot, taskEnd.Index, taskEnd.Finished, taskEnd.Exception, taskEnd.Message);
    }
    for (const TBatchQuality::TMeasured& measured : quality_.Take()) {
      if (!measured.Note.empty())
        std::fprintf(stderr, "row %d: %s\n", measured.Row + firstRow_, OneLine(measured.Note).c_str());
      Report(measured.Row, {TOutcome::Done, measured.Detail});
    }
    if (!progress.empty() && Clock::now() >= nextProgress) {
      PrintProgress(progress);
      nextProgress = Clock::now() + std::chrono::seconds(1);
    }
  }

  // The plan, passes and tries of the slot's row with a promised result.
  void PrintGoalLog(TGoalRowTasks& slot, int slotIndex) {
    for (const std::string& line : slot.TakeLogLines())
      std::fprintf(stderr, "row %d: %s\n", runner_.SlotRow(slotIndex) + firstRow_, OneLine(line).c_str());
  }

  // Queues the measurement of a Done row's output; false when the row is
  // not measured (its line is then printed at once).
  bool MeasureRow(const TRowEnd& end) {
    const TSlot& slot = slots_[static_cast<std::size_t>(end.Slot)];
    if (slot.Goal->HasGoal()) {
      const std::string written = slot.Goal->WrittenOutputName(end.Index);
      if (written.empty()) return false;
      return quality_.Measure(end.Row, RowInputPath(rows_[static_cast<std::size_t>(end.Row)]), written,
                              slot.Goal->RowOptions());
    }
    const TConverter& converter = *slot.Converter;
    if (end.Index < 0 || end.Index >= converter.TaskCount()) return false;
    const TFFmpeg& task = converter.Tasks(end.Index);
    if (task.WrittenOutputName.empty()) return false;
    return quality_.Measure(end.Row, RowInputPath(rows_[static_cast<std::size_t>(end.Row)]), task.WrittenOutputName,
                            task.OutputOptions);
  }

  void CloseSlots() {
    for (TSlot& slot : slots_) {
      slot.Converter->ClearTasks();
      slot.Converter->SetOnTerminate({});
      slot.Converter->SetOnProgress({});
      slot.Converter->SetOnLog({});
      slot.Goal.reset();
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
      // Errors, and what loudness normalisation measured.
      if (index >= 0 && (level == llError || line.rfind("Loudness", 0) == 0)) events_.Log(slot, line);
    });
  }

  void PrintProgress(const std::map<int, TBatchEvents::TProgress>& progress) const {
    std::string line = "progress:";
    for (const auto& [slot, p] : progress) {
      if (runner_.SlotRow(slot) < 0) continue;
      const int row = runner_.SlotRow(slot) + firstRow_;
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
      std::printf("row %d: Fail: %s\n", row + firstRow_, result.Message.c_str());
    } else if (result.Outcome == TOutcome::Done && !result.Message.empty()) {
      std::printf("row %d: Done (%s)\n", row + firstRow_, result.Message.c_str());
    } else {
      std::printf("row %d: %s\n", row + firstRow_, result.Outcome == TOutcome::Done ? "Done" : "Abort");
    }
    std::fflush(stdout);
    results_[static_cast<std::size_t>(row)] = std::move(result);
  }

  const TBatchCommand& command_;
  TConverter& converter_;
  const TBatchChoices choices_;
  const std::vector<TBatchInput> inputs_;
  const int firstRow_;
  const std::vector<std::filesystem::path> taken_;
  TBatchOutputNames outputNames_;
  std::vector<TBatchRow> rows_;
  std::vector<TRowResult> results_;
  std::vector<std::filesystem::path> outputs_;
  std::vector<TSlot> slots_;
  int codecThreads_ = 0;
  TBatchEvents events_;
  TBatchRunner runner_;
  // After events_: its measuring threads end before the events they wake.
  TBatchQuality quality_{command_.MeasureQuality, std::max(1, command_.Parallel), [this] { events_.Wake(); }};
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
  if (!command.WatchFolder.empty()) {
    InstallStopSignals(OnInterrupt);
    const int status = WatchFolder(
        command,
        [&](const std::vector<TBatchInput>& inputs, int firstRow, const std::vector<std::filesystem::path>& taken) {
          TBatchRun batch(command, converter, inputs, firstRow, taken);
          batch.AddRows();
          batch.Run();
          return batch.RowEnds();
        },
        [] { return g_interrupted.load(); });
    RestoreStopSignals();
    return status;
  }
  TBatchRun batch(command, converter, BatchInputs(command));
  batch.AddRows();
  if (command.PrintOptions) return batch.PrintOptions();

  InstallStopSignals(OnInterrupt);
  const int status = batch.Run();
  RestoreStopSignals();
  return status;
}
