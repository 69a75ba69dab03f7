#include "component/GoalRowTasks.h"

#include <exception>
#include <utility>

namespace vx {

TGoalRowTasks::TGoalRowTasks(TRowTasks& real, TRowGoal goal, std::string catalogueText,
                             std::function<void(std::int32_t index)> post, TQualityMeter meter)
    : real_(real),
      goal_(goal),
      catalogueText_(std::move(catalogueText)),
      post_(std::move(post)),
      meter_(std::move(meter)) {}

TGoalRowTasks::~TGoalRowTasks() {
  DropMeasurement();
  // Cancels a measurement still running and waits for its thread.
  quality_.reset();
}

std::string TGoalRowTasks::LastError() const {
  return HasGoal() && !lastError_.empty() ? lastError_ : real_.LastError();
}

void TGoalRowTasks::ClearTasks() {
  DropMeasurement();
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
  DropMeasurement();
  run_ = std::make_unique<TRowGoalRun>(goal_, catalogueText_, input_, output_, options_, static_cast<bool>(meter_));
  stopped_ = reported_ = paused_ = false;
  // A StartTasks that throws (no thread) reaches the runner as for any row.
  if (!StartNextGoalTask(real_, *run_) && post_) post_(kGoalRunEndedIndex);
}

void TGoalRowTasks::StopTasks() {
  if (HasGoal()) {
    stopped_ = true;
    // While a sample is measured the real component is idle and sends no
    // end: the row ends here, without waiting for the measurement.
    if (DropMeasurement() && run_ && !reported_) {
      run_->Stop();
      if (post_) post_(kGoalRunEndedIndex);
    }
  }
  real_.StopTasks();
}

void TGoalRowTasks::PauseTasks() {
  if (HasGoal()) paused_ = true;
  real_.PauseTasks();
}

void TGoalRowTasks::ResumeTasks() {
  paused_ = false;
  real_.ResumeTasks();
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
    // The task of the series ended: the next one, the sample's
    // measurement, or the row's outcome.
    real_.ClearTasks();
    return GoOn();
  }
  if (end.Index == kGoalSampleMeasuredIndex) {
    std::optional<TQualityResult> result;
    {
      std::lock_guard lock(measuredLock_);
      if (measuring_ != 0 && measured_) {
        result = std::move(measured_);
        measured_.reset();
        measuring_ = 0;
      }
    }
    // The end of a measurement that was dropped: nothing to go on with.
    if (!result) return {};
    run_->SampleMeasured(*result);
    return GoOn();
  }
  return Outcome();
}

std::vector<TGoalRowTasks::TEnd> TGoalRowTasks::GoOn() {
  if (stopped_) run_->Stop();
  try {
    if (StartNextGoalTask(real_, *run_)) {
      // Paused while the last sample was measured: the component's start
      // would run the next task regardless.
      if (paused_) real_.PauseTasks();
      return {};
    }
  } catch (const std::exception& error) {
    real_.StopTasks();
    run_->TaskNotStarted(error.what());
  }
  if (const std::optional<TGoalMeasurement> due = run_->MeasurementDue()) {
    MeasureSample(*due);
    return {};
  }
  return Outcome();
}

void TGoalRowTasks::MeasureSample(const TGoalMeasurement& measurement) {
  // At the conversions' priority: the row waits for it.
  if (!quality_) quality_ = std::make_unique<TQualityQueue>(1, meter_, TThreadPriority::tpNormal);
  const std::uint64_t ticket = ++lastTicket_;
  {
    std::lock_guard lock(measuredLock_);
    measuring_ = ticket;
    measured_.reset();
  }
  quality_->Measure(ticket, measurement.Source, measurement.Encoded, measurement.Options,
                    [this](std::uint64_t done, const TQualityResult& result) {
                      // The measuring thread. A measurement dropped since
                      // (stop, the slot's next row, its end) says nothing.
                      std::lock_guard lock(measuredLock_);
                      if (done != measuring_) return;
                      measured_ = result;
                      if (post_) post_(kGoalSampleMeasuredIndex);
                    });
}

bool TGoalRowTasks::DropMeasurement() {
  bool out = false;
  {
    std::lock_guard lock(measuredLock_);
    out = measuring_ != 0;
    measuring_ = 0;
    measured_.reset();
  }
  // Stops the measurement at its next picture; the owner does not wait.
  if (out && quality_) quality_->Cancel();
  return out;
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
