#include "component/GoalRowTasks.h"

#include <exception>
#include <utility>

namespace vx {

TGoalRowTasks::TGoalRowTasks(TRowTasks& real, TRowGoal goal, std::string catalogueText,
                             std::function<void(std::int32_t index)> post)
    : real_(real), goal_(goal), catalogueText_(std::move(catalogueText)), post_(std::move(post)) {}

TGoalRowTasks::~TGoalRowTasks() = default;

std::string TGoalRowTasks::LastError() const {
  return HasGoal() && !lastError_.empty() ? lastError_ : real_.LastError();
}

void TGoalRowTasks::ClearTasks() {
  real_.ClearTasks();
  run_.reset();
  haveTask_ = stopped_ = reported_ = false;
}

void TGoalRowTasks::DeleteTask(std::int32_t index) {
  if (!HasGoal()) return real_.DeleteTask(index);
  haveTask_ = false;
}

std::int32_t TGoalRowTasks::AddInputTask(const std::string& fileName, TInputOptions* options) {
  if (!HasGoal()) return real_.AddInputTask(fileName, options);
  // The row's series starts in StartTasks; until then it is one task here.
  input_ = fileName;
  output_.clear();
  options_ = {};
  haveTask_ = true;
  lastError_.clear();
  return 0;
}

bool TGoalRowTasks::SetTaskOutput(std::int32_t index, const std::string& fileName, TOutputOptions* options) {
  if (!HasGoal()) return real_.SetTaskOutput(index, fileName, options);
  if (index != 0 || !haveTask_ || !options) {
    lastError_ = "the row's task is missing";
    return false;
  }
  output_ = fileName;
  options_ = *options;
  return true;
}

void TGoalRowTasks::StartTasks(std::int32_t parallel) {
  if (!HasGoal()) return real_.StartTasks(parallel);
  if (!haveTask_) return;
  run_ = std::make_unique<TRowGoalRun>(goal_, catalogueText_, input_, output_, options_, DefaultQualityMeter());
  stopped_ = reported_ = false;
  // A StartTasks that throws (no thread) reaches the runner as for any row.
  if (!StartNextGoalTask(real_, *run_) && post_) post_(kGoalRunEndedIndex);
}

void TGoalRowTasks::StopTasks() {
  if (HasGoal()) stopped_ = true;
  real_.StopTasks();
}

std::string TGoalRowTasks::WrittenOutputName(std::int32_t index) const {
  if (!HasGoal()) return real_.WrittenOutputName(index);
  return run_ ? run_->WrittenName() : std::string();
}

std::vector<std::string> TGoalRowTasks::TakeLogLines() {
  return run_ ? run_->TakeLogLines() : std::vector<std::string>{};
}

std::vector<TGoalRowTasks::TEnd> TGoalRowTasks::Ended(const TEnd& end) {
  if (!HasGoal()) return {end};
  if (!run_ || reported_) return {};
  if (end.Index >= 0) {
    run_->TaskEnded(end.Finished, end.Exception, end.Message, real_.WrittenOutputName(end.Index));
    return {};
  }
  if (end.Index == -1) {
    // The task of the series ended: the next one, or the row's outcome.
    real_.ClearTasks();
    if (stopped_) run_->Stop();
    try {
      if (StartNextGoalTask(real_, *run_)) return {};
    } catch (const std::exception& error) {
      real_.StopTasks();
      run_->TaskNotStarted(error.what());
    }
  }
  return Outcome();
}

std::vector<TGoalRowTasks::TEnd> TGoalRowTasks::Outcome() {
  reported_ = true;
  const TGoalOutcome outcome = run_->Outcome();
  TEnd task;
  task.Index = 0;
  task.Finished = outcome == goDone || outcome == goFail;
  task.Exception = outcome == goFail || outcome == goRunning;
  task.Message =
      outcome == goRunning ? std::string("the series of tasks ended without an outcome") : run_->OutcomeMessage();
  TEnd slot = task;
  slot.Index = -1;
  return {task, slot};
}

}  // namespace vx
