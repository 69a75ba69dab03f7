// The life of one transcoding task: start checks, the run on a worker thread
// (or inline), stop, pause and resume, and the single delivery of its
// termination to the owner.
//
// Threads: Start, Stop, Pause, Resume and destruction are called on the
// owner's (user-interface) thread. Run, the owner callbacks and
// NotifyTerminated run on the task's worker thread (or on the caller's thread
// for an unthreaded start, or on a short-lived terminate thread for a task
// stopped before it started). No lock is held while an owner callback runs.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/EngineLogLevels.h"
#include "engine/FFMpegException.h"
#include "engine/ThreadPriority.h"

namespace vx {

enum THookAction { haContinue = 0, haIgnore = 1, haStop = 2 };

// A picture handed to the owner's custom hook: packed 24-bit BGR (blue
// first), Height rows from the top, each Stride bytes after the one before
// (at least 3 × Width). The engine owns it and keeps it from one picture to
// the next; the hook reads and writes the pixels only. A hook that changes
// the size fields or Pixels' size loses that picture's changes (the engine
// never reads past the pixels) and gets a new bitmap with the next picture.
struct THookBitmap {
  int Width = 0;
  int Height = 0;
  int Stride = 0;  // bytes per row
  std::vector<uint8_t> Pixels;
};

// A worker thread for one task. It is created suspended: its body runs only
// after the first Resume. It is owned by the engine and joined when the
// engine goes away.
class TFFmpegThread {
 public:
  TFFmpegThread(std::function<void()> body, TThreadPriority priority);
  ~TFFmpegThread();
  TFFmpegThread(const TFFmpegThread&) = delete;
  TFFmpegThread& operator=(const TFFmpegThread&) = delete;

  // The system's identifier of the thread (known as soon as it exists).
  uint32_t ThreadID() const { return threadId_; }
  void Resume();   // the first call lets the body run; later ones end a pause
  void Suspend();  // the body stops at its next WaitWhileSuspended
  bool Suspended() const;
  bool Ended() const { return ended_; }
  // Called by the body between units of work: blocks while suspended.
  void WaitWhileSuspended();

 private:
  mutable std::mutex lock_;
  std::condition_variable wake_;
  bool started_ = false;
  bool suspended_ = false;
  std::atomic<bool> ended_{false};
  uint32_t threadId_ = 0;
  std::thread thread_;
};

class TEngineRun {
 public:
  using TLogCallback = std::function<void(int Level, const std::string& Text)>;
  using TProgressCallback = std::function<void(int FrameNumber, int FPS, int CurrentDurationMs, float Quality,
                                               float BitRateKbps, int64_t CurrentSize, int TotalDurationMs)>;
  using TTerminateCallback = std::function<void()>;
  using TBeforeHookCallback = std::function<void(THookAction& Action, int64_t PtsUs)>;
  using TCustomHookCallback =
      std::function<void(THookBitmap& Bitmap, int FrameNumber, int64_t PtsUs, bool& Update, bool& Stop)>;

  TEngineRun() = default;
  virtual ~TEngineRun();
  TEngineRun(const TEngineRun&) = delete;
  TEngineRun& operator=(const TEngineRun&) = delete;

  // Owner callbacks; set before the task starts. The hook callbacks run on
  // the task's thread for every decoded picture: OnCustomHook (when set)
  // gets the picture as a bitmap and may change it; otherwise, with frame
  // hook plug-ins, OnBeforeHook decides per picture whether they run
  // (haStop: not again in this task). What they throw is logged as elError
  // and never ends the task.
  TLogCallback OnLog;
  TProgressCallback OnProgress;
  TTerminateCallback OnTerminate;
  TBeforeHookCallback OnBeforeHook;
  TCustomHookCallback OnCustomHook;

  // Starts the task unless it is running or terminated. Threaded: returns the
  // suspended worker thread (the caller resumes it). Unthreaded: runs the task
  // on the caller's thread and returns nullptr when it has ended. A failed start
  // check terminates the task at once and returns nullptr.
  TFFmpegThread* Start(bool Threaded, TThreadPriority Priority = TThreadPriority::tpNormal);
  // Running: asks the loop to end (a paused task is resumed to see it).
  // Never started: delivers the termination from a short-lived thread.
  // Terminated: nothing.
  void Stop();
  void Pause();
  void Resume();
  // Stop request for destruction.
  void Abort();

  bool Running() const { return running_; }
  bool StopRequested() const { return stopRequested_; }
  bool Finished() const { return finished_; }
  bool Terminated() const { return terminated_; }
  bool ExceptionRaised() const { return exceptionRaised_; }
  std::string ExceptionMessage() const;
  TFFmpegThread* WorkerThread() const { return hasWorker_ ? worker_.get() : nullptr; }

  // Least time between two progress reports, in microseconds.
  std::atomic<int64_t> ProgressPeriod{500000};

  // The engine's log line to the owner (elQuiet, elError and elInfo).
  void Log(int Level, const std::string& Text) const;

 protected:
  // Brings the run state back to a fresh task (before options are set).
  void ResetRunState();
  // Derived destructors call this first: stops a running task and waits for
  // its thread. Waits about one second in 100 ms steps, then for as long as
  // the thread needs to finish its end sequence: the task's data must not
  // go away under a running thread.
  void ShutdownRun();
  // Called by the transcode between units of work: blocks while paused.
  void WaitWhilePaused();
  void SetFinished(bool Value) { finished_ = Value; }

  virtual bool HasOutputFiles() const = 0;
  virtual bool HasInputFiles() const = 0;
  // The transcode; throws on failure.
  virtual void Transcode() = 0;
  // Closes every codec still registered as open after a transcode.
  virtual void CloseOpenCodecs() = 0;
  virtual void ReleaseResources() = 0;

 private:
  void Run();
  void NotifyTerminated();
  void Fail(const std::string& Message);
  void JoinThreads();

  std::atomic<bool> running_{false};
  std::atomic<bool> stopRequested_{false};
  std::atomic<bool> finished_{false};
  std::atomic<bool> terminated_{false};
  std::atomic<bool> exceptionRaised_{false};
  std::atomic<bool> hasWorker_{false};
  std::atomic<bool> terminationPending_{false};
  mutable std::mutex messageLock_;
  std::string exceptionMessage_;
  std::unique_ptr<TFFmpegThread> worker_;
  std::unique_ptr<std::thread> terminateThread_;  // the stopped-before-start delivery
};

}  // namespace vx
