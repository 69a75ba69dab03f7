/*
 * Runs one transcoding task from start to termination. Start checks for inputs and outputs, then
 * calls Run either inline or on a TFFmpegThread that starts suspended. Run calls Transcode, then
 * CloseOpenCodecs and ReleaseResources, turns any exception into Fail, and ends with
 * NotifyTerminated. Stop, Pause, Resume and Abort only change atomic flags and the worker's
 * suspend state. JoinThreads reclaims the worker and the terminate thread on destruction and on
 * reset.
 */
#include "engine/EngineRun.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>

namespace vx {
namespace {

// The kernel thread id from gettid is what ApplyThreadPriority takes as a pid_t.
uint32_t CurrentThreadId() { return static_cast<uint32_t>(syscall(SYS_gettid)); }

}  // namespace

// The lock is held until the wait at the end releases it. So the new thread can publish threadId_
// only after the constructor waits, and ThreadID is valid when the constructor returns.
TFFmpegThread::TFFmpegThread(std::function<void()> body, TThreadPriority priority) {
  std::unique_lock<std::mutex> guard(lock_);
  thread_ = std::thread([this, body = std::move(body), priority] {
    {
      std::unique_lock<std::mutex> inner(lock_);
      threadId_ = CurrentThreadId();
      wake_.notify_all();
      // The body waits here for the first Resume. The destructor calls Resume so that a worker
      // never resumed can still exit.
      wake_.wait(inner, [this] { return started_; });
    }
    ApplyThreadPriority(static_cast<pid_t>(CurrentThreadId()), priority);
    body();
    // ended_ is atomic because Ended reads it without the lock.
    ended_ = true;
  });
  wake_.wait(guard, [this] { return threadId_ != 0; });
}

TFFmpegThread::~TFFmpegThread() {
  Resume();  // a thread never resumed still has to end
  if (thread_.joinable()) {
    // The worker can destroy its own TFFmpegThread, for example from an OnTerminate that deletes
    // the engine. Joining itself would throw, so it detaches instead.
    if (thread_.get_id() == std::this_thread::get_id())
      thread_.detach();
    else
      thread_.join();
  }
}

void TFFmpegThread::Resume() {
  std::lock_guard<std::mutex> guard(lock_);
  started_ = true;
  suspended_ = false;
  wake_.notify_all();
}

void TFFmpegThread::Suspend() {
  std::lock_guard<std::mutex> guard(lock_);
  // Before the first Resume this does nothing, because started_ already holds the thread.
  if (started_) suspended_ = true;
}

bool TFFmpegThread::Suspended() const {
  std::lock_guard<std::mutex> guard(lock_);
  // A worker that has not started counts as suspended, so Stop and Abort resume it and it can see
  // the stop request.
  return suspended_ || !started_;
}

void TFFmpegThread::WaitWhileSuspended() {
  std::unique_lock<std::mutex> guard(lock_);
  wake_.wait(guard, [this] { return !suspended_; });
}

TEngineRun::~TEngineRun() { JoinThreads(); }

void TEngineRun::Log(int Level, const std::string& Text) const {
  if (OnLog) OnLog(Level, Text);
}

std::string TEngineRun::ExceptionMessage() const {
  std::lock_guard<std::mutex> guard(messageLock_);
  return exceptionMessage_;
}

void TEngineRun::ResetRunState() {
  JoinThreads();
  running_ = false;
  stopRequested_ = false;
  finished_ = false;
  terminated_ = false;
  exceptionRaised_ = false;
  terminationPending_ = false;
  std::lock_guard<std::mutex> guard(messageLock_);
  exceptionMessage_.clear();
}

void TEngineRun::Fail(const std::string& Message) {
  Log(elQuiet, Message);
  {
    std::lock_guard<std::mutex> guard(messageLock_);
    exceptionMessage_ = Message;
  }
  exceptionRaised_ = true;
}

TFFmpegThread* TEngineRun::Start(bool Threaded, TThreadPriority Priority) {
  // terminated_ stays set until ResetRunState, so a task runs at most once per reset.
  if (running_ || terminated_) return nullptr;
  const char* missing = !HasOutputFiles() ? "Must supply at least one output file" :
                        !HasInputFiles()  ? "Must supply at least one input file" :
                                            nullptr;
  if (missing) {
    // A failed check still releases resources and delivers the termination, synchronously and on
    // the caller's thread.
    ReleaseResources();
    Fail(missing);
    NotifyTerminated();
    return nullptr;
  }
  running_ = true;
  stopRequested_ = false;
  finished_ = false;
  terminated_ = false;
  if (!Threaded) {
    Run();
    return nullptr;
  }
  worker_ = std::make_unique<TFFmpegThread>([this] { Run(); }, Priority);
  hasWorker_ = true;
  return worker_.get();
}

void TEngineRun::Run() {
  finished_ = false;
  try {
    Transcode();
  } catch (const std::exception& error) {
    Fail(error.what());
  }
  // Cleanup runs even after Transcode threw. A cleanup error is recorded only when no error came
  // first, so the first message is kept.
  try {
    CloseOpenCodecs();
    ReleaseResources();
  } catch (const std::exception& error) {
    if (!exceptionRaised_) Fail(error.what());
  }
  NotifyTerminated();
}

void TEngineRun::WaitWhilePaused() {
  if (hasWorker_ && worker_) worker_->WaitWhileSuspended();
}

void TEngineRun::Stop() {
  if (running_) {
    stopRequested_ = true;
    if (hasWorker_ && worker_ && worker_->Suspended()) worker_->Resume();
    return;
  }
  // The exchange lets only the first Stop on a task that never started create the terminate
  // thread.
  if (terminated_ || terminationPending_.exchange(true)) return;
  if (terminateThread_ && terminateThread_->joinable()) terminateThread_->join();
  terminateThread_ = std::make_unique<std::thread>([this] {
    ApplyThreadPriority(static_cast<pid_t>(CurrentThreadId()), TThreadPriority::tpIdle);
    NotifyTerminated();
  });
}

void TEngineRun::Pause() {
  if (hasWorker_ && worker_ && running_ && !worker_->Suspended()) worker_->Suspend();
}

void TEngineRun::Resume() {
  if (hasWorker_ && worker_ && worker_->Suspended()) worker_->Resume();
}

void TEngineRun::Abort() {
  stopRequested_ = true;
  if (hasWorker_ && worker_ && worker_->Suspended()) worker_->Resume();
}

void TEngineRun::NotifyTerminated() {
  running_ = false;
  terminated_ = true;
  hasWorker_ = false;
  if (OnTerminate) OnTerminate();
}

void TEngineRun::ShutdownRun() {
  Abort();
  // Waits at most 10 × 100 ms for NotifyTerminated to clear hasWorker_. JoinThreads then blocks
  // until the thread has finished.
  for (int i = 0; i < 10 && hasWorker_; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  JoinThreads();
}

void TEngineRun::JoinThreads() {
  // The TFFmpegThread destructor resumes the thread and then joins it.
  worker_.reset();  // joins (or detaches when called from the worker itself)
  hasWorker_ = false;
  if (terminateThread_ && terminateThread_->joinable()) {
    if (terminateThread_->get_id() == std::this_thread::get_id())
      terminateThread_->detach();
    else
      terminateThread_->join();
  }
  terminateThread_.reset();
}

}  // namespace vx
