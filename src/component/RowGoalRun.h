// A row with a promised result ("Fit to 25 MB", "Match SSIM 0.98") runs as a
// short series of tasks instead of one: the passes of a size-fitted encode
// (two passes, and one more when the result came out over the size), or the
// samples of a quality search followed by the encode at the setting found.
//
// TRowGoalRun decides the tasks; whoever drives the rows (the window, the
// batch tool) runs them one after another in its component, as it runs an
// ordinary row's task:
//
//   TRowGoalRun run(goal, catalogueText, input, output, options, canMeasure);
//   StartNextGoalTask(component, run);           // instead of the row's task
//   ... on each task's end:     run.TaskEnded(finished, exception, message, writtenName);
//   ... when the component is idle again (its end of batch):
//   if (!StartNextGoalTask(component, run)) {
//     if (auto due = run.MeasurementDue()) measure *due away from this thread,
//                                          then run.SampleMeasured(result) and go on as above;
//     else report run.Outcome();
//   }
//
// The statistics of the passes and the samples live in a private folder of
// the row's own (mode 0700 under the system's temporary folder), so rows
// converting side by side never share a log; it is removed when the run is
// destroyed, whatever the outcome.
//
// Thread: all calls on the thread that drives the rows (the component's GUI
// thread). The constructor reads the input's length with the component's
// probe functions (the codec libraries must be loaded). The run never
// measures a sample itself: decoding and comparing pictures takes about a
// second a sample, too long for that thread. It says what to measure and
// waits for the result (TGoalRowTasks has it measured on a thread of its
// own).
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "component/QualityMeasure.h"
#include "options/ConverterOptions.h"
#include "profiles/FitSize.h"

namespace vx {

// One task of the series: what AddInputTask and SetTaskOutput take.
struct TGoalTask {
  std::string Input;
  TInputOptions InputOptions;
  std::string Output;
  TOutputOptions Options;
};

enum TGoalOutcome { goRunning, goDone, goFail, goAbort };

// A sample's likeness the run waits for: Encoded against Source, over the
// stretch of the source Options names.
struct TGoalMeasurement {
  std::string Source;
  std::string Encoded;
  TQualityOptions Options;
};

class TRowGoalRun {
 public:
  // options: the row's task output options as the row would get them
  // without a goal (the quality list's settings are replaced here). output:
  // the row's output file. canMeasure: the owner can have samples measured
  // (a likeness cannot be matched without). A goal the format cannot meet,
  // or a size that leaves no picture worth having, ends the run at once
  // with goFail and the reason.
  TRowGoalRun(const TRowGoal& goal, const std::string& catalogueText, const std::string& input,
              const std::string& output, const TOutputOptions& options, bool canMeasure);
  ~TRowGoalRun();
  TRowGoalRun(const TRowGoalRun&) = delete;
  TRowGoalRun& operator=(const TRowGoalRun&) = delete;

  // The next task to run; nothing once the run has its outcome, or while
  // a sample waits for its measurement.
  std::optional<TGoalTask> NextTask();
  // The sample whose task ended last, to be measured before the series can
  // go on; nothing when no measurement is due.
  std::optional<TGoalMeasurement> MeasurementDue() const;
  // The result of the measurement MeasurementDue asked for: the next task
  // (the next sample, the next setting to try, or the row's own encode at
  // the setting chosen) follows, or the run fails when nothing was measured.
  void SampleMeasured(const TQualityResult& result);
  // The end of the task NextTask gave last (the component's OnTerminate);
  // writtenName: where the component kept its output ("" when none).
  void TaskEnded(bool finished, bool exception, const std::string& message, const std::string& writtenName);
  // The task NextTask gave could not be created or started.
  void TaskNotStarted(const std::string& reason);
  // The batch stops: no further task or measurement; a run not yet ended
  // is Abort.
  void Stop();

  TGoalOutcome Outcome() const { return outcome_; }
  // Fail: why; Done: what was reached ("7.71 MB, 96 % of 8 MB").
  const std::string& OutcomeMessage() const { return message_; }
  // Where the row's output was kept ("" when none is left).
  const std::string& WrittenName() const { return writtenName_; }
  // Lines for the row's log since the last call: the plan, each pass, the
  // search's tries with their SSIM and predicted size.
  std::vector<std::string> TakeLogLines();

 private:
  enum TStep { stNone, stPass1, stPass2, stSample, stFinal };
  struct TSample {
    std::int64_t Start_us = 0;
    std::int64_t Length_us = 0;
  };

  void PlanFit();
  void PlanMatch();
  void FitPassEnded(const std::string& writtenName);
  void SampleEnded(const std::string& writtenName);
  void QualityTried();
  void Fail(std::string message);
  void Log(std::string line);
  bool MakeFolder();
  TOutputOptions RateOptions(std::int64_t videoBitrate, int pass) const;
  TOutputOptions QualityOptions(double quality) const;
  std::string QualityName() const;

  TRowGoal goal_;
  std::string catalogueText_;
  std::string input_;
  std::string output_;
  std::string extension_;  // the output's, lower case, without the dot
  TOutputOptions base_;    // the row's options without any rate or quality setting
  bool canMeasure_ = false;
  double duration_s_ = 0;
  std::int64_t audioBitrate_ = 0;

  std::filesystem::path folder_;  // private: statistics, throwaway and sample outputs
  TGoalOutcome outcome_ = goRunning;
  std::string message_;
  std::string writtenName_;
  std::vector<std::string> log_;
  TStep step_ = stNone;   // the step of the task given out last
  bool taskOut_ = false;  // a task was given out and has not ended

  // Fitting a size.
  TRateMode rateMode_ = rmNone;
  TFitPlan plan_;
  std::int64_t videoBitrate_ = 0;
  int corrections_ = 0;
  bool pass1Done_ = false;

  // Matching a likeness.
  TQualityScale scale_;
  std::vector<TSample> samples_;
  std::vector<TQualityTry> tries_;
  double quality_ = 0;            // the setting being tried, or chosen
  std::size_t sampleIndex_ = 0;   // the sample being encoded at quality_
  double ssimSum_ = 0;            // over the samples encoded at quality_
  std::int64_t sampleBytes_ = 0;  // over the samples encoded at quality_
  std::int64_t sampleLength_us_ = 0;
  bool measurementDue_ = false;  // the sample's task ended; its likeness is being measured
  std::string sampleName_;       // where that sample was written
  bool chosen_ = false;
};

// Gives the run's next task to the component (a TCustomConverter or a
// TConversionService: anything with AddInputTask, SetTaskOutput,
// DeleteTask, LastError and StartTasks) and starts it. False when the run
// has no further task: its outcome is then known, or a sample's
// measurement is due (MeasurementDue). A task the component refuses ends
// the run as failed. StartTasks may throw, as for any row.
template <typename TComponent>
bool StartNextGoalTask(TComponent& component, TRowGoalRun& run) {
  while (std::optional<TGoalTask> task = run.NextTask()) {
    TInputOptions inputOptions = task->InputOptions;
    const std::int32_t index = component.AddInputTask(task->Input, &inputOptions);
    if (index < 0) {
      run.TaskNotStarted(component.LastError());
      continue;
    }
    TOutputOptions outputOptions = task->Options;
    if (!component.SetTaskOutput(index, task->Output, &outputOptions)) {
      const std::string reason = component.LastError();
      component.DeleteTask(index);
      run.TaskNotStarted(reason);
      continue;
    }
    component.StartTasks(1);
    return true;
  }
  return false;
}

}  // namespace vx
