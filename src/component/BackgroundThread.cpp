#include "component/BackgroundThread.h"

#include <unistd.h>

#include "component/BackgroundThreadGroup.h"

namespace vx {

// --- TBackgroundThreadBase -------------------------------------------------

bool TBackgroundThreadBase::SetThreadGroup(TBackgroundThreadGroup* group) {
  if (group == threadGroup_) return group != nullptr;
  if (TBackgroundThreadGroup* old = threadGroup_) {
    old->LeaveGroup(*this);
    threadGroup_ = nullptr;
  }
  if (group && group->JoinGroup(*this)) threadGroup_ = group;
  return threadGroup_ != nullptr;
}

void TBackgroundThreadBase::NotifyGroupStart(TBackgroundThread&, TBackgroundExecuteThread&) {}
void TBackgroundThreadBase::NotifyGroupTerminate(TBackgroundThread&, TBackgroundExecuteThread&) {}
bool TBackgroundThreadBase::JoinGroup(TBackgroundThreadBase&) { return false; }
void TBackgroundThreadBase::LeaveGroup(TBackgroundThreadBase&) {}

// --- TBackgroundExecuteThread ----------------------------------------------

TBackgroundExecuteThread::TBackgroundExecuteThread(TBackgroundThread& owner, void* data)
    : Data(data), owner_(owner), thread_([this] { Run(); }) {
  threadID_ = ThreadIDOf(thread_);
}

TBackgroundExecuteThread::~TBackgroundExecuteThread() {
  if (thread_.joinable()) {
    Terminate();
    thread_.join();
  }
}

void TBackgroundExecuteThread::Terminate() {
  terminated_ = true;
  {
    std::lock_guard guard(gateLock_);
    suspendCount_ = 0;
  }
  gateOpened_.notify_all();
}

void TBackgroundExecuteThread::CheckSuspended() {
  std::unique_lock guard(gateLock_);
  gateOpened_.wait(guard, [this] { return suspendCount_ == 0; });
}

void TBackgroundExecuteThread::Suspend() {
  std::lock_guard guard(gateLock_);
  if (!terminated_) ++suspendCount_;
}

void TBackgroundExecuteThread::Resume() {
  bool opened = false;
  {
    std::lock_guard guard(gateLock_);
    if (suspendCount_ > 0) opened = --suspendCount_ == 0;
  }
  if (opened) gateOpened_.notify_all();
}

void TBackgroundExecuteThread::SetPriority(TThreadPriority priority) {
  ApplyThreadPriority(systemThreadID_.load(), priority);
}

void TBackgroundExecuteThread::Run() {
  CheckSuspended();  // created suspended: released after OnStart
  systemThreadID_ = gettid();
  SetPriority(owner_.Priority());
  owner_.ExecuteBody(*this);
  // Nothing of this object is touched after the signal: the owning thread
  // may destroy it as soon as the queued call arrives.
  bodyDone_.store(true, std::memory_order_release);
  Q_EMIT owner_.WorkerEnded();
}

// --- TBackgroundThread -----------------------------------------------------

TBackgroundThread::TBackgroundThread(QObject* parent) : TBackgroundThreadBase(parent) {
  updateTimer_.setInterval(static_cast<int>(refreshInterval_));
  QObject::connect(&updateTimer_, &QTimer::timeout, this, [this] { UpdateTick(); });
  QObject::connect(this, &TBackgroundThread::WorkerEnded, this, &TBackgroundThread::OnWorkerEnded,
                   Qt::QueuedConnection);
}

TBackgroundThread::~TBackgroundThread() {
  updateTimer_.stop();
  if (thread_) {
    // The queued end call that the worker may already have emitted is
    // discarded with this object; the end is handled here instead.
    thread_->Terminate();
    thread_->thread_.join();
    ThreadEndedWhileDestroying();
  }
  SetThreadGroup(nullptr);
}

void TBackgroundThread::SetRefreshInterval(unsigned milliseconds) {
  refreshInterval_ = milliseconds;
  updateTimer_.setInterval(static_cast<int>(milliseconds));
}

void TBackgroundThread::SetPriority(TThreadPriority priority) {
  priority_ = priority;
  if (thread_) thread_->SetPriority(priority);
}

void TBackgroundThread::SetUpdateEnabled(bool enabled) {
  updateEnabled_ = enabled;
  if (enabled) {
    updateTimer_.start();
  } else {
    updateTimer_.stop();
  }
}

void TBackgroundThread::StartWith(void* data) {
  if (thread_) return;
  thread_ = std::make_unique<TBackgroundExecuteThread>(*this, data);
  TBackgroundExecuteThread* started = thread_.get();
  terminatedCopy_ = false;
  if (TBackgroundThreadGroup* group = ThreadGroup()) group->NotifyGroupStart(*this, *started);

  // The thread is released even when OnStart throws, so that it ends and a
  // later start is possible. A handler that processes events may already
  // have seen it end (after a Stop): then nothing is left to release.
  struct Release {
    TBackgroundThread& self;
    TBackgroundExecuteThread* started;
    ~Release() {
      if (self.thread_.get() == started) started->Resume();
    }
  } release{*this, started};
  {
    std::lock_guard guard(lock_);
    if (OnStart) OnStart(this, started, started->Data);
  }
  if (updateEnabled_) updateTimer_.start();
}

void TBackgroundThread::Stop() {
  if (thread_) thread_->Terminate();
}

void TBackgroundThread::Suspend() {
  if (thread_) thread_->Suspend();
}

void TBackgroundThread::Resume() {
  if (thread_) thread_->Resume();
}

void TBackgroundThread::UpdateTick() {
  TBackgroundExecuteThread* thread = thread_.get();
  if (!thread) return;
  if (TBackgroundThreadGroup* group = ThreadGroup()) group->ThreadUpdate(*this, *thread);
  std::lock_guard guard(lock_);
  if (OnUpdate) OnUpdate(this, thread, thread->Data, thread->Percent.load());
}

void TBackgroundThread::ExecuteBody(TBackgroundExecuteThread& thread) {
  try {
    if (OnExecute) OnExecute(this, &thread, thread.Data);
  } catch (...) {
    // An escaping error would end the process; the thread ends as usual.
  }
  terminatedCopy_ = thread.Terminated();
}

void TBackgroundThread::OnWorkerEnded() {
  if (thread_ && thread_->bodyDone_.load(std::memory_order_acquire)) ThreadEnded(*thread_);
}

void TBackgroundThread::ThreadEnded(TBackgroundExecuteThread& thread) {
  if (thread_.get() != &thread) return;
  updateTimer_.stop();
  // Kept alive until the events are raised: they name the thread.
  std::unique_ptr<TBackgroundExecuteThread> ended = std::move(thread_);
  ended->thread_.join();  // already past its body
  if (TBackgroundThreadGroup* group = ThreadGroup()) group->NotifyGroupTerminate(*this, *ended);
  {
    std::lock_guard guard(lock_);
    if (OnTerminate) OnTerminate(this, ended.get(), ended->Data);
  }
  if (updateEnabled_) updateTimer_.start();
}

void TBackgroundThread::ThreadEndedWhileDestroying() {
  std::unique_ptr<TBackgroundExecuteThread> ended = std::move(thread_);
  // The group counted this thread as running: it must see it end, or it
  // would stay running for ever.
  if (TBackgroundThreadGroup* group = ThreadGroup()) group->NotifyGroupTerminate(*this, *ended);
}

}  // namespace vx
