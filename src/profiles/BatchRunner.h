// The batch: which row converts when, in which slot, and how each row's task
// is prepared. One runner drives both the window's batch and the batch tool.
//
// A slot is one conversion component (TRowTasks) that converts one row at a
// time. The runner hands the checked rows out in list order, prepares each
// row's task (PrepareRow) just in time, starts it and reports how the row
// ended; its owner shows that (cells, lines on stdout) and tells the runner
// when a slot's tasks ended.
//
// Two ways to pace the rows:
// - paced (one slot, the window's one row at a time): a row is submitted at
//   Start and then by the convert-again timer (Tick, every 50 ms), two ticks
//   after the previous row's task ended, so about 100 ms lie between two
//   rows. The flags in State are the window's batch flags, step by step
//   (Converting false between two rows, QueueDone once the last row has been
//   submitted, ...), and the timer's tick ends the batch.
// - at once (one slot or more): a slot that frees takes the next row at
//   once (TRowScheduler), so no slot idles while rows wait.
//
// Plain state, no clock and no threads: everything is called on the one
// thread that runs the batch (the window's GUI thread, the tool's main
// loop); the owner hands the components' events over to that thread first.
//
// Extension points: PrepareHook changes a row's output options before its
// task gets them; FinishHook sees every row's end first and may ask for
// another pass of the same row in the same slot.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "options/ConverterOptions.h"
#include "profiles/BatchRules.h"
#include "profiles/RowScheduler.h"

namespace vx {

// The operations of a conversion component that a batch's slot uses.
// Called on the batch's thread only.
class TRowTasks {
 public:
  virtual ~TRowTasks() = default;
  // The message of the last failed operation.
  virtual std::string LastError() const = 0;
  // Destroys every task; a running one is stopped first.
  virtual void ClearTasks() = 0;
  virtual void DeleteTask(std::int32_t index) = 0;
  // A task that reads fileName; -1 with LastError when it cannot be opened.
  virtual std::int32_t AddInputTask(const std::string& fileName, TInputOptions* options) = 0;
  // False with LastError when the output cannot be set up.
  virtual bool SetTaskOutput(std::int32_t index, const std::string& fileName, TOutputOptions* options) = 0;
  // May throw (no thread for the task).
  virtual void StartTasks(std::int32_t parallel) = 0;
  virtual void StopTasks() = 0;
  virtual void PauseTasks() = 0;
  virtual void ResumeTasks() = 0;
  // The name the task's output was kept under once it ended; empty if none.
  virtual std::string WrittenOutputName(std::int32_t index) const = 0;
};

// What every row of a batch is prepared with.
struct TRowSettings {
  TBatchChoices Choices;
  std::filesystem::path OutputFolder;
  TOverwriteMode Overwrite = omKeepExisting;
  // The codec threads of each row's task (RowCodecThreads); 0: the engine
  // sizes them to the machine.
  int CodecThreads = 0;
  // The name a row's output gets (its input, its row in the list); throws
  // with a reason for a person when none can be given. Unset: OutputPath in
  // OutputFolder, the outputs of the rows running beside it counting as taken.
  std::function<std::filesystem::path(const std::string& input, int row)> OutputName;
};

// A row's task while it is prepared, as PrepareHook sees it.
struct TRowTask {
  int Row = -1;
  int Pass = 0;  // 0 for a row's first task, 1 for the next pass (FinishHook), ...
  const TBatchRow* Source = nullptr;
  std::filesystem::path Output;  // the name the output gets
  TOutputOptions Options;        // the row's settings; the hook may change them
};

// Changes a row's output options before its task gets them. An exception
// fails the row as any preparation error does.
using TPrepareHook = std::function<void(TRowTask&)>;

// The outcome of PrepareRow.
struct TPreparedRow {
  std::int32_t Index = -1;       // the row's task in the slot; -1: none, the row fails
  std::filesystem::path Output;  // the output's name; empty when none was formed
  std::string Reason;            // why the row fails
  // An error was raised while preparing (a setting that cannot be applied,
  // an output folder that cannot be read), not a refusal of the component:
  // the window says "Fail to add file to list!" for these.
  bool Raised = false;
  bool Ok() const { return Index >= 0; }
};

// The options of a row's task: RowOutputOptions, the codec threads, then
// hook. Throws as RowOutputOptions does.
void FillRowTask(TRowTask& task, const TRowSettings& settings, const TPrepareHook& hook);

// Gives one row a task in tasks, not started: the output name in the output
// folder (claimed: the outputs of rows running beside it count as taken),
// AddInputTask, the row's output options (RowOutputOptions, the codec
// threads, then hook), SetTaskOutput. A row that fails leaves no task.
TPreparedRow PrepareRow(TRowTasks& tasks, const TBatchRow& row, const TRowSettings& settings,
                        std::span<const std::filesystem::path> claimed = {}, const TPrepareHook& hook = {},
                        int rowIndex = -1, int pass = 0);

enum TRowOutcome { roDone, roFail, roAbort };

// The texts of the outcomes, as the list's Progress cell shows them.
const char* RowOutcomeText(TRowOutcome outcome);

// How a task's end counts: "Fail" when it raised, "Abort" when the user
// stopped the batch (stopAll) or the task was stopped before its end
// (finished false), else "Done".
TRowOutcome RowOutcome(bool finished, bool exception, bool stopAll);

// A row's task ended.
struct TRowEnd {
  int Row = -1;
  int Slot = -1;
  int Pass = 0;
  std::int32_t Index = -1;  // the task in the slot (for WrittenOutputName)
  TRowOutcome Outcome = roDone;
  std::string Message;  // the task's message: a failure's reason, a stop's point
};

// Returns true to run the row once more (Pass + 1) in its slot before the
// next row; the row is then not reported as ended.
using TFinishHook = std::function<bool(const TRowEnd&)>;

enum TBatchEnd {
  beCompleted,  // every row was handed out and every task ended
  beStopped,    // Stop; the rows it stopped have ended
  beBroken,     // a task could not be started; no further row was handed out
};

// The runner's flags. Paced, they are the window's batch state;
// at once they keep the same meanings where they have one.
struct TBatchFlags {
  bool Converting = false;  // a row is being handled; false between two paced rows and after Stop
  bool StopAll = false;     // the user stopped the batch: rows ending now end "Abort" (set by the owner)
  bool LastRow = false;     // the row handed out last is the list's last
  bool QueueDone = false;   // no further row will be handed out in this batch
  int CurrentRow = -1;      // the row handed out last; -1 before the first
  int TickCount = 0;        // convert-again ticks since the last row ended (paced)
};

// What the runner tells its owner, on the batch's thread.
struct TBatchRunnerEvents {
  // The list as it is now (rows may change while the batch runs).
  std::function<std::vector<TBatchRow>()> Rows;
  // The settings of the next row, read when it is prepared (the window's
  // choices may change while the batch runs).
  std::function<TRowSettings()> Settings;
  // row takes slot for its pass (0 first, then FinishHook's further
  // passes); its preparation follows.
  std::function<void(int row, int slot, int pass)> RowStarting;
  // row has been prepared (prepared.Ok() or not), before its task starts.
  std::function<void(int row, int slot, const TPreparedRow& prepared)> RowPrepared;
  // row ends "Fail" without a task that ran: it could not be prepared
  // (prepared.Reason) or started.
  std::function<void(int row, int slot, const TPreparedRow& prepared)> RowFailed;
  // A row's task ended.
  std::function<void(const TRowEnd& end)> RowEnded;
  // The batch is over.
  std::function<void(TBatchEnd end)> BatchEnded;
};

class TBatchRunner {
 public:
  TBatchFlags State;
  TBatchRunnerEvents Events;
  TPrepareHook PrepareHook;
  TFinishHook FinishHook;

  // Starts a batch over slotTasks (the runner does not own them) and hands out
  // the first rows. paced needs exactly one slot. Ignored while a batch runs.
  void Start(std::vector<TRowTasks*> slotTasks, bool paced);

  // The convert-again timer's tick (paced batches; nothing otherwise).
  void Tick();

  // A slot's task ended (index >= 0), or every task of the slot did
  // (index -1), as its component reports. Ends of slots the runner does
  // not hold a row in are ignored.
  void TaskEnded(int slot, std::int32_t index, bool finished, bool exception, const std::string& message);

  // No further row is handed out and the running tasks are stopped; their
  // ends come later (StopAll decides whether they count as "Abort"). The
  // batch ends (beStopped) once they have ended, or at once without an
  // event when nothing runs.
  void Stop();

  // Holds the running tasks (while a question is open) and lets them go
  // on; ResumeTasks does nothing while the batch is paused.
  void PauseTasks();
  void ResumeTasks();
  // The user's pause: the tasks wait and no further row starts until it is
  // lifted; a slot that freed meanwhile then takes its row at once.
  void SetPaused(bool paused);
  bool Paused() const { return paused_; }

  // A batch was started and has not ended or been stopped.
  bool Active() const { return active_; }
  bool Paced() const { return paced_; }
  // The slots of the batch last started.
  int SlotCount() const { return static_cast<int>(slots_.size()); }
  // The row converting in slot; -1 when the slot is free.
  int SlotRow(int slot) const;
  // The rows holding a slot, oldest first.
  std::vector<int> RunningRows() const;
  bool NothingRunning() const { return RunningRows().empty(); }

 private:
  struct TSlot {
    TRowTasks* Tasks = nullptr;
    int Row = -1;  // the row converting here; -1: free
    int Pass = 0;
    int AgainRow = -1;  // the row that runs once more when the slot's tasks have ended
    std::filesystem::path Output;
    std::uint64_t Since = 0;  // when the row took the slot (order of the rows)
  };

  void SubmitNext();  // paced
  void FillSlots();   // at once
  // Prepares and starts row in slot; false when it failed there.
  bool StartRow(int slot, int row, int pass);
  void Finish(TBatchEnd end);
  std::vector<TBatchRow> ListNow() const;  // Events.Rows, or none

  std::vector<TSlot> slots_;
  std::unique_ptr<TRowScheduler> scheduler_;
  bool paced_ = false;
  bool active_ = false;
  bool paused_ = false;
  bool stopped_ = false;  // Stop was called; beStopped is still to come
  bool broken_ = false;
  std::uint64_t handedOut_ = 0;
};

}  // namespace vx
