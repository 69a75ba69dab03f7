// Where the engines' callbacks and the libraries' log lines become the
// component's events. Every function here runs on the thread that raised the
// callback. A handler is called through a copy, so that it may replace the
// handlers (SetOn...) from inside itself; what a handler throws is dropped,
// because it would otherwise end a task thread and with it the process.
#include <unistd.h>

#include <exception>

#include "component/Converter.h"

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

void TCustomConverter::TerminateDispatch(TFFmpeg* task) {
  TLaunchList launches;
  bool ended = false;
  {
    TEventScope scope;
    TLock lock(lock_);
    if (closing_) return;
    if (!task) {
      RaiseTerminate(-1, true, false, std::string());
      ended = true;
    } else if (!task->Detached) {
      RaiseTerminate(task->TaskIndex, task->Finished(), task->ExceptionRaised(), task->ExceptionMessage());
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
