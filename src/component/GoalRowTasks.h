// A batch's slot for rows with a promised result ("Fit to 25 MB", "Match
// SSIM 0.98"): the row's series of tasks (TRowGoalRun) looks like one task
// to the batch runner.
//
// The runner prepares the row on this slot as on any other (AddInputTask,
// SetTaskOutput: the row's input, output and options are kept) and starts
// it (StartTasks: the run is made and its first task starts on the real
// component). The owner hands every end event of the real component to
// Ended instead of the runner, and passes on to the runner what Ended
// returns: nothing while the series goes on, then the row's one task end
// (index 0) and the slot's end (-1) once the run has its outcome. Without
// a goal every call goes straight to the real component.
//
// The samples of a "Match SSIM" search are measured on a thread of the
// slot's own (a TQualityQueue) while the owner's thread goes on; the end of
// a measurement comes back to Ended through post, as the slot's other
// events do, and the series goes on from there. A stop while a sample is
// measured ends the row at once (Abort): the measurement is cancelled and
// its result dropped.
//
// Thread: the batch's thread, as TRowTasks. The destructor cancels a
// measurement still running and waits for its thread, which ends at its
// next picture.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "component/QualityQueue.h"
#include "component/RowGoalRun.h"
#include "profiles/BatchRunner.h"

namespace vx {

class TGoalRowTasks final : public TRowTasks {
 public:
  // An end of a task (Index >= 0) or of the slot's tasks (-1).
  struct TEnd {
    std::int32_t Index = -1;
    bool Finished = false;
    bool Exception = false;
    std::string Message;
  };
  // The index of the event Post asks for: a run that ended before any task
  // of it started (a goal the format cannot meet), or one stopped while a
  // sample was measured.
  static constexpr std::int32_t kGoalRunEndedIndex = -2;
  // The index of the event Post asks for when a sample's measurement ended.
  static constexpr std::int32_t kGoalSampleMeasuredIndex = -3;

  // post: queues an end event for Ended, as the real component's events are
  // queued. Called on the owner's thread (StartTasks, StopTasks) and on the
  // measuring thread: it must never wait for the owner's thread. meter:
  // what measures the samples, on the slot's measuring thread.
  TGoalRowTasks(TRowTasks& real, TRowGoal goal, std::string catalogueText, std::function<void(std::int32_t index)> post,
                TQualityMeter meter = MeasureQuality);
  ~TGoalRowTasks() override;

  bool HasGoal() const { return goal_.Kind != gkNone; }
  // The ends to give the runner for this end of the real component.
  std::vector<TEnd> Ended(const TEnd& end);
  // The run's log lines since the last call.
  std::vector<std::string> TakeLogLines();
  // The options the row's task was given (before the run's own settings).
  const TOutputOptions& RowOptions() const { return options_; }

  std::string LastError() const override;
  void ClearTasks() override;
  void DeleteTask(std::int32_t index) override;
  std::int32_t AddInputTask(const std::string& fileName, TInputOptions* options) override;
  bool SetTaskOutput(std::int32_t index, const std::string& fileName, TOutputOptions* options) override;
  void StartTasks(std::int32_t parallel) override;
  void StopTasks() override;
  void PauseTasks() override;
  void ResumeTasks() override;
  std::string WrittenOutputName(std::int32_t index) const override;

 private:
  std::vector<TEnd> Outcome();
  // The run's next task, or its sample's measurement, or its outcome.
  std::vector<TEnd> GoOn();
  void MeasureSample(const TGoalMeasurement& measurement);
  // Forgets the measurement out, if any (its result will be dropped); true
  // when there was one.
  bool DropMeasurement();

  TRowTasks& real_;
  TRowGoal goal_;
  std::string catalogueText_;
  std::function<void(std::int32_t)> post_;
  TQualityMeter meter_;
  std::string input_;
  std::string output_;
  TOutputOptions options_;
  bool haveTask_ = false;
  bool stopped_ = false;
  bool reported_ = false;
  bool paused_ = false;  // the row is paused: so is each task of its series
  std::string lastError_;
  std::unique_ptr<TRowGoalRun> run_;

  // The measurement out: its ticket (0: none) and, once it ended, its
  // result until Ended takes it. Guarded by measuredLock_, which the
  // measuring thread holds while it posts, so nothing is posted for a
  // measurement once it was dropped.
  std::mutex measuredLock_;
  std::uint64_t measuring_ = 0;
  std::optional<TQualityResult> measured_;
  std::uint64_t lastTicket_ = 0;  // owner's thread
  // Made at the first measurement; last, so that its thread ends before
  // anything it reaches goes.
  std::unique_ptr<TQualityQueue> quality_;
};

}  // namespace vx
