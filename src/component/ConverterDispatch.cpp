// Where the engines' callbacks and the libraries' log lines become the
// component's events. Every function here runs on the thread that raised the
// callback. A handler is called through a copy, so that it may replace the
// handlers (SetOn...) from inside itself; what a handler throws is dropped,
// because it would otherwise end a task thread and with it the process.
#include <unistd.h>

#include <algorithm>
#include <exception>
#include <filesystem>
#include <system_error>

#include "binding/FormatText.h"
#include "component/Converter.h"
#include "component/SafeOutput.h"
#include "engine/EngineLogLevels.h"

namespace vx {
namespace {

template <typename THandler, typename... TArgs>
void Raise(const THandler& handler, TArgs&&... args) {
  if (!handler) return;
  const THandler call = handler;
  try {
    call(std::forward<TArgs>(args)...);
  } catch (const std::exception&) {
  }
}

// The output streams that got no packet because their source gave the run
// none (a silent track of a damaged or cut file): no loss, although some
// containers (MP4) leave such a stream out.
int CountEmptyAtSource(const std::vector<TStreamTally>& tallies) {
  return static_cast<int>(std::count_if(tallies.begin(), tallies.end(),
                                        [](const TStreamTally& t) { return t.Written == 0 && t.SourcePackets == 0; }));
}

// Says in the task's log which output streams got no packet and why.
// streamsFound: the streams of the reopened output, or -1 when it was not
// reopened; expectedStreams: those the output was set up with.
void LogEmptyOutputStreams(const TFFmpeg& task, int expectedStreams, int streamsFound) {
  for (const TStreamTally& t : task.StreamTallies) {
    if (t.Written > 0) continue;
    std::string line = FormatText("Output stream #%d.%d got nothing from its source", t.File, t.Stream);
    if (t.SourcePackets > 0)
      line += FormatText(" (%lld packets of stream #%d.%d gave no sound or picture)",
                         static_cast<long long>(t.SourcePackets), t.SourceFile, t.SourceStream);
    else if (streamsFound >= 0)
      line += streamsFound < expectedStreams ? " and was left out" : " and stays empty";
    task.Log(elError, line);
  }
}

}  // namespace

void TCustomConverter::BeforeHookDispatch(TFFmpeg& task, std::int64_t pts, THookAction& action) {
  TEventScope scope;
  if (onBeforeHook_) onBeforeHook_(task.TaskIndex, pts, action);
}

void TCustomConverter::CustomHookDispatch(TFFmpeg& task, THookBitmap& bitmap, std::int32_t frameNumber,
                                          std::int64_t pts, bool& update, bool& stopHook) {
  TEventScope scope;
  if (onCustomHook_) onCustomHook_(task.TaskIndex, bitmap, frameNumber, pts, update, stopHook);
}

void TCustomConverter::LogDispatch(TFFmpeg* task, int level, const std::string& text) {
  TEventScope scope;
  TLock lock(lock_);
  if (closing_ || (task && task->Detached)) return;
  Raise(onLog_, task ? task->TaskIndex.load() : -1, LogLevelFromNumber(level), text);
}

void TCustomConverter::ProgressDispatch(TFFmpeg& task, std::int32_t frameNumber, std::int32_t fps,
                                        std::int32_t currentDuration, float quality, float bitRate,
                                        std::int64_t currentSize, std::int32_t totalOutputDuration) {
  TEventScope scope;
  TLock lock(lock_);
  task.WrittenMicroseconds = static_cast<std::int64_t>(currentDuration) * 1000;
  WatchOutputSize(task, currentSize);
  if (closing_ || task.Detached) return;
  Raise(onProgress_, task.TaskIndex.load(), frameNumber, fps, currentDuration, quality, bitRate, currentSize,
        totalOutputDuration);
}

void TCustomConverter::RaiseTerminate(std::int32_t index, bool finished, bool exception, const std::string& message) {
  Raise(onTerminate_, index, finished, exception, message);
}

bool TCustomConverter::EndBatchIfComplete() {
  if (!batchOpen_ || FinishedCount < tasks_.TaskCount()) return false;
  batchOpen_ = false;
  RaiseTerminate(-1, true, false, std::string());
  return true;
}

void TCustomConverter::WatchOutputSize(TFFmpeg& task, std::int64_t size) {
  if (task.SizeLimit <= 0 || size <= task.SizeLimit || !task.OutputFailure.empty()) return;
  task.OutputFailure =
      FormatText("the output grew to %lld MB, far more than the length and bit rates of the source allow",
                 static_cast<long long>(size / (1024 * 1024)));
  task.Stop();
}

void TCustomConverter::SettleOutput(TFFmpeg& task) {
  if (task.OutputSettled || task.TemporaryOutput.empty()) return;
  task.OutputSettled = true;
  const std::filesystem::path temporary = task.TemporaryOutput;
  std::error_code error;
  auto removeTemporary = [&] { std::filesystem::remove(temporary, error); };
  if (task.ExceptionRaised() || !task.OutputFailure.empty()) return removeTemporary();
  const bool stopped = !task.Finished();
  if (task.VideoSize + task.AudioSize <= 0 || !std::filesystem::exists(temporary, error)) {
    removeTemporary();
    if (!stopped) task.OutputFailure = "nothing could be decoded from the source";
    return;
  }
  // A stream that got nothing: some containers drop it (the check below
  // then finds it missing), others keep it empty; either way the output
  // lacks what it was made for.
  const int empty = (task.ExpectsVideo && task.VideoSize <= 0) + (task.ExpectsAudio && task.AudioSize <= 0);
  if (empty > 0 && !stopped) {
    removeTemporary();
    LogEmptyOutputStreams(task, task.ExpectedStreams, -1);
    task.OutputFailure =
        FormatText("the output holds %d of its %d streams", task.ExpectedStreams - empty, task.ExpectedStreams);
    return;
  }
  int streamsFound = 0;
  std::string reason =
      CheckWrittenOutput(temporary.string(), task.ExpectedStreams - CountEmptyAtSource(task.StreamTallies),
                         task.WrittenMicroseconds, &streamsFound);
  LogEmptyOutputStreams(task, task.ExpectedStreams, streamsFound);
  if (reason.empty()) {
    const std::filesystem::path kept = CommitOutput(temporary, task.FinalOutputName, task.ReplaceOutput, reason);
    if (!kept.empty()) {
      task.WrittenOutputName = kept.string();
      if (task.OutputOptions.KeepDates && !task.SourceFile.empty()) {
        // A date that cannot be set leaves a complete output: the row is
        // still done, and the log says why its date is today's.
        const std::string dateFailure = CopyModificationTime(task.SourceFile, kept);
        if (!dateFailure.empty()) task.Log(elError, "Could not keep the source's date: " + dateFailure);
      }
      task.LogOutputLoudness();
      return;
    }
  }
  removeTemporary();
  task.OutputFailure = reason;
}

void TCustomConverter::TerminateDispatch(TFFmpeg* task) {
  TLaunchList launches;
  bool ended = false;
  // The output is checked and moved before anyone hears of the end, and
  // without the lock: the check reads the file through the libraries.
  if (task) SettleOutput(*task);
  {
    TEventScope scope;
    TLock lock(lock_);
    if (closing_) return;
    if (!task) {
      RaiseTerminate(-1, true, false, std::string());
      ended = true;
    } else if (!task->Detached) {
      if (task->ExceptionRaised()) {
        RaiseTerminate(task->TaskIndex, false, true, task->ExceptionMessage());
      } else if (!task->OutputFailure.empty()) {
        LogDispatch(task, -1, task->OutputFailure);
        RaiseTerminate(task->TaskIndex, false, true, task->OutputFailure);
      } else if (!task->Finished() && task->WrittenMicroseconds >= 0) {
        const std::string note = "stopped at " + StopTimeText(task->WrittenMicroseconds);
        LogDispatch(task, 1, note);
        RaiseTerminate(task->TaskIndex, false, false, note);
      } else {
        RaiseTerminate(task->TaskIndex, task->Finished(), false, std::string());
      }
      if (!task->Detached) {  // the handler may have removed it (ClearTasks)
        task->Counted = true;
        ++FinishedCount;
        if (PendingCount > 0)
          StartNextTask(launches);
        else
          ended = EndBatchIfComplete();
      }
    }
  }
  // The batch is over: the component touches no task any more, so the
  // end-of-batch handler may have cleared the list.
  if (ended) TComponentRegistry::Instance().ClearLogList();
  Launch(launches);
}

void TCustomConverter::DeliverLibraryLogLine(TThreadID threadID, int level, std::string_view line) {
  TLock lock(lock_);
  if (closing_) return;
  // Lines arrive on the thread that wrote them; tasks record their thread by
  // its system ID.
  const auto systemID = threadID == CurrentThreadID() ? static_cast<std::uint32_t>(gettid()) : 0u;
  LogDispatch(tasks_.FindByThreadID(systemID), level, std::string(line));
}

}  // namespace vx
