// Running the component's tasks: starting them in list order, stopping,
// pausing and resuming them, and removing tasks (which may be running).
//
// A start of an engine is made without the component's lock: a start that
// fails its checks releases the task's files through the libraries, which
// may log, and the libraries' log path takes the registry lock before the
// component's. So a start is claimed under the lock (the task is marked
// Launching), made without it, and finished under it again (thread ID, resume
// or a stop that arrived meanwhile). Nothing destroys a task while it is
// Launching.
#include <unistd.h>

#include <QThread>
#include <QTimer>
#include <algorithm>

#include "component/Converter.h"

namespace vx {

thread_local int TCustomConverter::eventDepth_ = 0;

void TCustomConverter::StartTasks(std::int32_t parallel) {
  ReleaseRetired();
  TComponentRegistry::Instance().ClearLogList();
  TLaunchList launches;
  {
    TLock lock(lock_);
    NextTaskIndex = 0;
    FinishedCount = 0;
    ParallelLimit = parallel;
    PendingCount = tasks_.TaskCount();
    batchOpen_ = PendingCount > 0;
    paused_ = false;
    for (std::int32_t i = 0; i < tasks_.TaskCount(); ++i) tasks_.Get(i).Counted = false;
    for (std::int32_t started = 0; PendingCount > 0 && (started == 0 || started < parallel); ++started)
      StartNextTask(launches);
  }
  Launch(launches);
}

void TCustomConverter::StartNextTask(TLaunchList& launches) {
  if (PendingCount <= 0) return;
  --PendingCount;
  const std::int32_t index = NextTaskIndex++;
  if (index < 0 || index >= tasks_.TaskCount()) return;
  TFFmpeg& task = tasks_.Get(index);
  if (ParallelLimit <= 0) {
    scheduled_.push_back(&task);
    ScheduleSerialStart();
  } else {
    task.Launching = true;
    task.InlineRun = false;
    task.StopAfterLaunch = false;
    ++launching_;
    launches.push_back(&task);
  }
}

void TCustomConverter::Launch(const TLaunchList& launches) {
  for (TFFmpeg* task : launches) {
    bool start = false;
    {
      TLock lock(lock_);
      start = !task->Detached && !task->StopDelivered && !closing_;
    }
    TFFmpegThread* thread = nullptr;
    if (start) {
      task->ProgressPeriod = static_cast<std::int64_t>(progressInterval_) * 1000;
      task->SetVerbosity(LogLevelNumber(logLevel_));
      // A refused start (no output, say) delivers its termination from in
      // here, and that termination may claim and launch the next task.
      thread = task->Start(true, threadPriority_);
    }
    TLock lock(lock_);
    task->Launching = false;
    --launching_;
    task->ThreadID = thread ? thread->ThreadID() : 0;
    if (thread) {
      if (task->StopAfterLaunch || task->Detached || closing_)
        task->Stop();  // resumes the new thread, which ends at its first check
      else if (!paused_)
        thread->Resume();
    }
    launchEnded_.notify_all();
  }
}

void TCustomConverter::ScheduleSerialStart() {
  auto arm = [this] { QTimer::singleShot(100, &timerContext_, [this] { RunScheduledTask(); }); };
  if (QThread::currentThread() == timerContext_.thread())
    arm();
  else
    QMetaObject::invokeMethod(&timerContext_, arm, Qt::QueuedConnection);
}

void TCustomConverter::RunScheduledTask() {
  TFFmpeg* task = nullptr;
  {
    TLock lock(lock_);
    if (scheduled_.empty()) return;
    task = scheduled_.front();
    scheduled_.pop_front();
    if (task->Detached || task->StopDelivered || closing_) return;
    task->Launching = true;
    task->InlineRun = true;
    task->ThreadID = static_cast<std::uint32_t>(gettid());
  }
  task->ProgressPeriod = static_cast<std::int64_t>(progressInterval_) * 1000;
  task->SetVerbosity(LogLevelNumber(logLevel_));
  task->Start(false);  // the whole conversion, on this thread
  // The task may have been removed by a handler meanwhile; it is kept alive
  // (retired) while Launching.
  TLock lock(lock_);
  task->Launching = false;
}

void TCustomConverter::StopTasks() {
  TLock lock(lock_);
  PendingCount = 0;
  scheduled_.clear();
  for (std::int32_t i = 0; i < tasks_.TaskCount(); ++i) {
    TFFmpeg& task = tasks_.Get(i);
    if (task.Launching && !task.InlineRun) {
      task.StopAfterLaunch = true;  // the launcher stops it once its start is done
    } else if (task.Running()) {
      task.Stop();
    } else if (!task.Terminated() && !task.StopDelivered && !task.Launching) {
      // Never started: its termination comes from a short-lived thread.
      task.StopDelivered = true;
      batchOpen_ = true;
      task.Stop();
    }
  }
}

void TCustomConverter::PauseTasks() {
  TLock lock(lock_);
  paused_ = true;
  for (std::int32_t i = 0; i < tasks_.TaskCount(); ++i) {
    TFFmpeg& task = tasks_.Get(i);
    if (!task.Launching) task.Pause();
  }
}

void TCustomConverter::ResumeTasks() {
  TLock lock(lock_);
  paused_ = false;
  for (std::int32_t i = 0; i < tasks_.TaskCount(); ++i) {
    TFFmpeg& task = tasks_.Get(i);
    if (!task.Launching) task.Resume();  // also starts a thread launched while paused
  }
}

void TCustomConverter::ClearTasks() {
  {
    TLock lock(lock_);
    // Nothing pending first: a removed task then claims no successor.
    PendingCount = 0;
    batchOpen_ = false;
    TLaunchList none;
    while (tasks_.TaskCount() > 0) RetireTask(tasks_.TaskCount() - 1, none);
    scheduled_.clear();
    NextTaskIndex = -1;
    FinishedCount = 0;
    ParallelLimit = 0;
    paused_ = false;
  }
  SetLastError(std::string());
  ReleaseRetired();
}

void TCustomConverter::DeleteTask(std::int32_t index) {
  TLaunchList launches;
  bool ended = false;
  {
    TLock lock(lock_);
    RetireTask(index, launches);
    if (PendingCount <= 0 && launches.empty()) {
      TEventScope scope;
      ended = EndBatchIfComplete();
    }
  }
  if (ended) TComponentRegistry::Instance().ClearLogList();
  Launch(launches);
  ReleaseRetired();
}

void TCustomConverter::RetireTask(std::int32_t index, TLaunchList& launches) {
  std::unique_ptr<TFFmpeg> task = tasks_.Extract(index);  // throws before anything changes
  task->Detached = true;
  std::erase(scheduled_, task.get());
  if (index < NextTaskIndex) {
    // Already claimed by the batch: the next task keeps its place, and a
    // task that will never report its end no longer holds a slot.
    --NextTaskIndex;
    if (task->Counted)
      --FinishedCount;
    else if (batchOpen_ && !task->StopDelivered)
      StartNextTask(launches);
  } else if (PendingCount > 0) {
    --PendingCount;
  }
  if (task->Launching && !task->InlineRun)
    task->StopAfterLaunch = true;
  else if (task->Running())
    task->Stop();
  retired_.push_back(std::move(task));
}

void TCustomConverter::ReleaseRetired() {
  if (eventDepth_ > 0) return;
  std::vector<std::unique_ptr<TFFmpeg>> doomed;
  {
    TLock lock(lock_);
    for (auto it = retired_.begin(); it != retired_.end();) {
      if ((*it)->Launching) {
        ++it;
      } else {
        doomed.push_back(std::move(*it));
        it = retired_.erase(it);
      }
    }
  }
  doomed.clear();  // without the lock: each waits for its thread, whose end takes the lock
}

void TCustomConverter::Shutdown() {
  std::vector<std::unique_ptr<TFFmpeg>> doomed;
  {
    TLock lock(lock_);
    if (closing_ && !registration_) return;
    closing_ = true;
    PendingCount = 0;  // a removed task then claims no successor
    batchOpen_ = false;
    TLaunchList none;
    while (tasks_.TaskCount() > 0) RetireTask(tasks_.TaskCount() - 1, none);
    scheduled_.clear();
    launchEnded_.wait(lock, [this] { return launching_ == 0; });
    doomed.swap(retired_);
  }
  doomed.clear();
  registration_.reset();
}

}  // namespace vx
