#include "profiles/BatchRunner.h"

#include <algorithm>
#include <exception>
#include <utility>

namespace vx {

void FillRowTask(TRowTask& task, const TRowSettings& settings, const TPrepareHook& hook) {
  task.Options = RowOutputOptions(settings.Choices, *task.Source);
  task.Options.CodecThreads = settings.CodecThreads;
  if (hook) hook(task);
}

TPreparedRow PrepareRow(TRowTasks& tasks, const TBatchRow& row, const TRowSettings& settings,
                        std::span<const std::filesystem::path> claimed, const TPrepareHook& hook, int rowIndex,
                        int pass) {
  TPreparedRow prepared;
  std::int32_t index = -1;
  try {
    const std::string input = RowInputPath(row);
    prepared.Output = settings.OutputName ?
                          settings.OutputName(input, rowIndex) :
                          OutputPath(input, settings.OutputFolder, OutputExtension(settings.Choices.CurrentExtension),
                                     settings.Overwrite, claimed);
    TInputOptions inputOptions;
    inputOptions.FileName = input;
    inputOptions.StartTime = 0;
    index = tasks.AddInputTask(input, &inputOptions);
    if (index < 0) {
      prepared.Reason = tasks.LastError();
      return prepared;
    }
    TRowTask task;
    task.Row = rowIndex;
    task.Pass = pass;
    task.Source = &row;
    task.Output = prepared.Output;
    FillRowTask(task, settings, hook);
    if (!tasks.SetTaskOutput(index, prepared.Output.string(), &task.Options)) {
      prepared.Reason = tasks.LastError();
      tasks.DeleteTask(index);
      return prepared;
    }
  } catch (const std::exception& error) {
    // A task without its output would only fail at start: it goes.
    if (index >= 0) tasks.DeleteTask(index);
    prepared.Reason = error.what();
    prepared.Raised = true;
    return prepared;
  }
  prepared.Index = index;
  return prepared;
}

const char* RowOutcomeText(TRowOutcome outcome) {
  switch (outcome) {
    case roDone:
      return "Done";
    case roFail:
      return "Fail";
    case roAbort:
      return "Abort";
  }
  return "Fail";
}

void TBatchRunner::Start(std::vector<TRowTasks*> slotTasks, bool paced) {
  if (active_ || slotTasks.empty()) return;
  slots_.clear();
  for (TRowTasks* tasks : slotTasks) {
    TSlot& slot = slots_.emplace_back();
    slot.Tasks = tasks;
  }
  paced_ = paced && slots_.size() == 1;
  active_ = true;
  paused_ = false;
  stopped_ = false;
  broken_ = false;
  State = {};
  State.Converting = true;
  if (paced_) {
    scheduler_.reset();
    SubmitNext();
    return;
  }
  scheduler_ = std::make_unique<TRowScheduler>(static_cast<int>(slots_.size()));
  FillSlots();
}

std::vector<TBatchRow> TBatchRunner::ListNow() const { return Events.Rows ? Events.Rows() : std::vector<TBatchRow>{}; }

int TBatchRunner::SlotRow(int slot) const {
  if (slot < 0 || slot >= static_cast<int>(slots_.size())) return -1;
  return slots_[static_cast<std::size_t>(slot)].Row;
}

std::vector<int> TBatchRunner::RunningRows() const {
  std::vector<const TSlot*> taken;
  for (const TSlot& slot : slots_)
    if (slot.Row >= 0) taken.push_back(&slot);
  std::sort(taken.begin(), taken.end(), [](const TSlot* a, const TSlot* b) { return a->Since < b->Since; });
  std::vector<int> rows;
  for (const TSlot* slot : taken) rows.push_back(slot->Row);
  return rows;
}

bool TBatchRunner::StartRow(int index, int row, int pass) {
  TSlot& slot = slots_[static_cast<std::size_t>(index)];
  slot.Tasks->ClearTasks();
  // The slot is taken from here on: an owner's message box below runs the
  // event loop, and a slot freeing meanwhile must not be given this one.
  slot.Row = row;
  slot.Pass = pass;
  slot.Since = ++handedOut_;
  slot.Output.clear();
  if (Events.RowStarting) Events.RowStarting(row, index, pass);

  // The names of the rows running beside this one count as taken: their
  // files may not exist yet.
  std::vector<std::filesystem::path> claimed;
  for (const TSlot& other : slots_)
    if (&other != &slot && other.Row >= 0) claimed.push_back(other.Output);
  const std::vector<TBatchRow> rows = ListNow();
  TPreparedRow prepared;
  if (row < static_cast<int>(rows.size())) {
    prepared = PrepareRow(*slot.Tasks, rows[static_cast<std::size_t>(row)],
                          Events.Settings ? Events.Settings() : TRowSettings{}, claimed, PrepareHook, row, pass);
  } else {
    prepared.Reason = "the row is no longer in the list";
  }
  slot.Output = prepared.Output;
  if (Events.RowPrepared) Events.RowPrepared(row, index, prepared);
  if (!prepared.Ok()) {
    slot.Row = -1;
    slot.Output.clear();
    if (Events.RowFailed) Events.RowFailed(row, index, prepared);
    return false;
  }
  try {
    slot.Tasks->StartTasks(1);
  } catch (const std::exception& error) {
    // Without a thread for its task no row can run: no further row starts.
    slot.Tasks->StopTasks();
    slot.Tasks->ClearTasks();
    slot.Row = -1;
    slot.Output.clear();
    broken_ = true;
    TPreparedRow failed;
    failed.Output = prepared.Output;
    failed.Reason = error.what();
    if (Events.RowFailed) Events.RowFailed(row, index, failed);
    return false;
  }
  return true;
}

void TBatchRunner::SubmitNext() {
  TSlot& slot = slots_.front();
  slot.Tasks->ClearTasks();
  State.QueueDone = false;
  int pass = 0;
  if (slot.AgainRow >= 0) {
    // Another pass of the same row; LastRow stays as its first pass found it.
    State.CurrentRow = std::exchange(slot.AgainRow, -1);
    pass = slot.Pass;
  } else {
    State.LastRow = false;
    const std::vector<TBatchRow> rows = ListNow();
    const TRowStep step = NextCheckedRow(rows, State.CurrentRow);
    State.CurrentRow = step.CurrentRow;
    State.LastRow = step.LastRow;
    if (!step.Convert) {
      // Nothing left to convert: the next tick ends the batch.
      State.Converting = false;
      State.QueueDone = State.LastRow;
      return;
    }
  }
  if (StartRow(0, State.CurrentRow, pass)) {
    if (State.LastRow) State.QueueDone = true;
    return;
  }
  // The owner's message may have run the event loop, in which the batch
  // may have been stopped.
  if (!active_) return;
  if (broken_) return Finish(beBroken);
  if (State.LastRow) {
    slot.Tasks->StopTasks();
    return Finish(beCompleted);
  }
  State.TickCount = 0;
  State.Converting = false;
}

void TBatchRunner::Tick() {
  if (!active_ || !paced_ || State.Converting) return;
  // Paused: no further row starts; a batch with nothing left still ends.
  if (paused_ && !State.QueueDone) return;
  if (State.QueueDone) {
    slots_.front().Tasks->ClearTasks();
    return Finish(beCompleted);
  }
  if (++State.TickCount >= 2) {
    State.TickCount = 0;
    State.Converting = true;
    SubmitNext();
  }
}

void TBatchRunner::FillSlots() {
  while (active_ && !paused_) {
    // A row due for another pass goes first, in the slot it ran in.
    const auto again = std::find_if(slots_.begin(), slots_.end(),
                                    [](const TSlot& slot) { return slot.Row < 0 && slot.AgainRow >= 0; });
    if (again != slots_.end()) {
      const int row = std::exchange(again->AgainRow, -1);
      if (!StartRow(static_cast<int>(again - slots_.begin()), row, again->Pass)) scheduler_->Ended(row);
    } else {
      const std::optional<int> row = scheduler_->NextRow(ListNow());
      if (!row) break;
      State.CurrentRow = *row;
      State.LastRow = scheduler_->ListDone();
      State.QueueDone = State.LastRow;
      const auto free = std::find_if(slots_.begin(), slots_.end(),
                                     [](const TSlot& slot) { return slot.Row < 0 && slot.AgainRow < 0; });
      // The scheduler hands out a row only while a slot is free.
      if (free == slots_.end() || !StartRow(static_cast<int>(free - slots_.begin()), *row, 0)) scheduler_->Ended(*row);
    }
    if (broken_) {
      scheduler_->Stop();
      State.QueueDone = true;
    }
  }
  if (!scheduler_ || !scheduler_->Finished()) return;
  if (stopped_)
    Finish(beStopped);
  else if (active_)
    Finish(broken_ ? beBroken : beCompleted);
}

TRowOutcome RowOutcome(bool finished, bool exception, bool stopAll) {
  if (exception) return roFail;
  return stopAll || !finished ? roAbort : roDone;
}

void TBatchRunner::TaskEnded(int index, std::int32_t task, bool finished, bool exception, const std::string& message) {
  if (index < 0 || index >= static_cast<int>(slots_.size())) return;
  TSlot& slot = slots_[static_cast<std::size_t>(index)];
  if (task >= 0) {
    // Paced, a row holds its slot until its task ends; at once, until the
    // slot's tasks have all ended (task -1).
    if (paced_) State.Converting = false;
    if (slot.Row < 0) return;
    TRowEnd end;
    end.Row = slot.Row;
    end.Slot = index;
    end.Pass = slot.Pass;
    end.Index = task;
    end.Outcome = RowOutcome(finished, exception, State.StopAll);
    end.Message = message;
    const bool again = FinishHook && FinishHook(end) && active_;
    if (paced_) slot.Row = -1;
    if (again) {
      slot.AgainRow = end.Row;
      slot.Pass = end.Pass + 1;
      // The last row's next pass comes before the batch ends.
      if (paced_) State.QueueDone = false;
    } else if (Events.RowEnded) {
      Events.RowEnded(end);
    }
    if (paced_ && stopped_ && NothingRunning()) Finish(beStopped);
    return;
  }
  if (paced_) {
    if (State.QueueDone) {
      slot.Tasks->ClearTasks();
      State.Converting = false;
    }
    return;
  }
  if (slot.Row < 0) return;
  // Nothing of the slot's component runs any more: the slot frees and the
  // next row takes it at once.
  const int row = std::exchange(slot.Row, -1);
  slot.Tasks->ClearTasks();
  slot.Output.clear();
  if (slot.AgainRow < 0 || !active_) {
    slot.AgainRow = -1;
    scheduler_->Ended(row);
  }
  FillSlots();
}

void TBatchRunner::Stop() {
  State.QueueDone = true;
  State.Converting = false;
  active_ = false;
  paused_ = false;
  if (scheduler_) scheduler_->Stop();
  for (TSlot& slot : slots_) {
    // A further pass that has not started is dropped.
    if (slot.Row < 0 && slot.AgainRow >= 0 && scheduler_) scheduler_->Ended(slot.AgainRow);
    slot.AgainRow = -1;
    slot.Tasks->StopTasks();
  }
  stopped_ = !NothingRunning();
}

void TBatchRunner::PauseTasks() {
  for (TSlot& slot : slots_) slot.Tasks->PauseTasks();
}

void TBatchRunner::ResumeTasks() {
  // The user's pause outlasts the pauses the owner makes for a question.
  if (paused_) return;
  for (TSlot& slot : slots_) slot.Tasks->ResumeTasks();
}

void TBatchRunner::SetPaused(bool paused) {
  if (paused == paused_) return;
  if (paused) {
    paused_ = true;
    PauseTasks();
    return;
  }
  paused_ = false;
  ResumeTasks();
  // Slots that freed while paused take their rows now; paced, the
  // convert-again timer starts the next row.
  if (!paced_ && (active_ || stopped_)) FillSlots();
}

void TBatchRunner::Finish(TBatchEnd end) {
  active_ = false;
  stopped_ = false;
  paused_ = false;
  State.Converting = false;
  State.QueueDone = true;
  if (Events.BatchEnded) Events.BatchEnded(end);
}

}  // namespace vx
