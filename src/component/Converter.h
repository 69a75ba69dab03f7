// The conversion component: the only door between the window and the
// transcoding engine. It loads the codec libraries, holds the list of tasks
// (one engine per input file), runs them one after another or several at a
// time, and turns the engines' callbacks and the libraries' log lines into
// five events. It also owns the media probe the window reads file details
// with.
//
// Threads. Every operation is called on the GUI thread, which must run a Qt
// event loop when tasks are started with a parallel count of 0 or less (the
// serial mode: each start waits 100 ms on that loop, then the task runs
// inside the timer's call). StopTasks, PauseTasks and ResumeTasks may also be
// called from an event handler. Events are raised on the thread that runs a
// task (the GUI thread in the serial mode), on the short-lived thread that
// delivers the termination of a task stopped before it started, or on any
// thread on which the libraries log.
//
// Locks. One recursive lock per component serialises OnProgress, OnLog and
// OnTerminate and guards the task list and the batch counters; handlers run
// while it is held. A handler must therefore hand its work to the GUI thread
// without waiting for it. The lock is taken after the component registry's
// lock and never before it: no library call that may log, no engine start and
// no task destruction happens while this component holds its lock. The hook
// events take no lock.
//
// Failures are reported by result (-1 or false) and LastError(), never
// thrown, except an invalid task index (std::out_of_range) and a call that
// needs the codec libraries before they are loaded.
#pragma once

#include <QObject>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "component/AVProbe.h"
#include "component/ComponentRegistry.h"
#include "component/ConverterEvents.h"
#include "component/LogLevels.h"
#include "component/TaskList.h"
#include "options/ConverterOptions.h"

namespace vx {

// Priority of each task thread: the system priorities from idle to normal.
using TConvertPriority = TThreadPriority;

class TCustomConverter : public TLibraryLogSink {
 public:
  // Registers the component for library log lines (its last step). The
  // creating thread is the component's GUI thread.
  TCustomConverter();
  // Shutdown (below), when a derived class did not call it already. Never
  // destroy a component from one of its event handlers.
  virtual ~TCustomConverter();
  TCustomConverter(const TCustomConverter&) = delete;
  TCustomConverter& operator=(const TCustomConverter&) = delete;

  // ---- properties ----------------------------------------------------------
  TLogLevel LogLevel() const { return logLevel_; }
  // Stores the level; with the libraries loaded also sets their level.
  void SetLogLevel(TLogLevel level);
  // Milliseconds between two progress reports of a task; 500 by default.
  std::int32_t ProgressInterval() const { return progressInterval_; }
  void SetProgressInterval(std::int32_t milliseconds);  // 100 or less is stored as 100
  TConvertPriority ThreadPriority() const { return threadPriority_; }
  void SetThreadPriority(TConvertPriority priority) { threadPriority_ = priority; }
  static std::string Version() { return "2.0b"; }
  // Whether a finished output replaces a file of its name that exists when
  // the task ends (true, by default), or moves to the next free numbered
  // name instead. Either way a failed task never touches that file.
  bool OverwriteOutputs() const { return overwriteOutputs_; }
  void SetOverwriteOutputs(bool overwrite) { overwriteOutputs_ = overwrite; }

  // ---- events --------------------------------------------------------------
  // Each setter swaps the handler under the component's lock, so that an
  // event being raised finishes first and no old handler runs afterwards.
  // The hook events are raised without the lock: set them before StartTasks.
  void SetOnBeforeHook(TBeforeHookEvent handler);
  void SetOnCustomHook(TCustomHookEvent handler);
  void SetOnLog(TLogEvent handler);
  void SetOnProgress(TProgressEvent handler);
  void SetOnTerminate(TTerminateEvent handler);

  // ---- libraries, probe ----------------------------------------------------
  // Loads the codec libraries (folder first; version non-zero asks for the
  // versioned names), installs the library log callback and sets the
  // libraries' level from LogLevel. False with LastError on failure.
  bool LoadLibraries(const std::string& folder, std::int32_t version);
  TAVProbe& Probe() { return probe_; }
  // The message of the last failed operation. Any thread: ClearTasks, which
  // empties it, may run in an event handler.
  std::string LastError() const;

  // ---- task list -----------------------------------------------------------
  std::int32_t TaskCount() const;
  // The task at index (std::out_of_range outside the list). GUI thread.
  TFFmpeg& Tasks(std::int32_t index) const;
  // Removes every task and ends the current batch without further events.
  // A task still running is stopped and destroyed here; when called from an
  // event handler the removed tasks are stopped and destroyed later (at the
  // next ClearTasks, DeleteTask, StartTasks or the component's end). Empties
  // LastError.
  void ClearTasks();
  // Removes one task (std::out_of_range outside the list); the tasks after
  // it move up by one. A removed task raises no further event; when it was
  // part of a running batch the batch goes on without it.
  void DeleteTask(std::int32_t index);
  // Creates a task that reads fileName, with options (none: defaults; an
  // empty options->FileName is filled with fileName). The task's index, or
  // -1 with LastError when the input cannot be opened or an option is
  // refused; no half-built task stays in the list.
  std::int32_t AddInputTask(const std::string& fileName, TInputOptions* options);
  // Gives the task at index its output (std::out_of_range outside the list).
  // False with LastError when an option is refused, the input's streams are
  // implausible for this output or the output cannot be set up; the task
  // stays in the list. The output is written under a hidden temporary name
  // beside fileName and moved to fileName when the task ends with a file
  // that reopens with its streams and its length (stopped tasks too); a
  // task that encoded nothing or whose file does not check out ends with
  // AException true and the reason, and its file is removed.
  bool SetTaskOutput(std::int32_t index, const std::string& fileName, TOutputOptions* options);

  // ---- running -------------------------------------------------------------
  // Starts the batch: tasks in list order, parallel of them at a time on
  // their own threads, or (parallel <= 0) one after another on the GUI thread,
  // each after 100 ms on its event loop. Every task that ends raises
  // OnTerminate with its index, then the batch raises OnTerminate(-1, true,
  // false, "") exactly once. An empty list raises nothing. A task that already
  // ran is not started again.
  void StartTasks(std::int32_t parallel);
  // Stops the running tasks (they end with AFinished false after draining
  // their codecs and writing their trailers) and ends the waiting ones
  // without running them (AFinished false, AException false).
  void StopTasks();
  // Pauses the threads of the running tasks between two units of work; a
  // task that starts while paused waits, too. Serial runs cannot be paused.
  void PauseTasks();
  // Lets paused tasks go on where they were.
  void ResumeTasks();

 protected:
  // Raises no further event, stops every task and destroys it (each waits
  // about a second, then as long as its end sequence needs) and leaves the
  // component registry. A class derived from this one calls it first in its
  // destructor, so that no thread calls into the object while its type is
  // being taken apart. GUI thread; idempotent.
  void Shutdown();

  // Where a task's callbacks arrive, on the thread that raised them.
  virtual void BeforeHookDispatch(TFFmpeg& task, std::int64_t pts, THookAction& action);
  virtual void CustomHookDispatch(TFFmpeg& task, THookBitmap& bitmap, std::int32_t frameNumber, std::int64_t pts,
                                  bool& update, bool& stopHook);
  // task: none for a line of no task of this component.
  virtual void LogDispatch(TFFmpeg* task, int level, const std::string& text);
  virtual void ProgressDispatch(TFFmpeg& task, std::int32_t frameNumber, std::int32_t fps, std::int32_t currentDuration,
                                float quality, float bitRate, std::int64_t currentSize,
                                std::int32_t totalOutputDuration);
  // task: none for the end of the batch.
  virtual void TerminateDispatch(TFFmpeg* task);

 private:
  using TLock = std::unique_lock<std::recursive_mutex>;
  using TLaunchList = std::vector<TFFmpeg*>;

  // Library log lines (registry lock held, on the logging thread).
  void DeliverLibraryLogLine(TThreadID threadID, int level, std::string_view line) override;

  void SetLastError(std::string message);
  // Replaces an event handler under the lock (see the setters).
  template <typename THandler>
  void SwapHandler(THandler& slot, THandler handler) {
    TLock lock(lock_);
    slot = std::move(handler);
  }

  void ConnectTask(TFFmpeg& task);
  // Checks the input against the output's streams, opens the output under
  // its temporary name and records what settling the output needs.
  bool OpenTaskOutput(TFFmpeg& task, const std::string& fileName);
  // No lock held, on the thread that delivers the task's end: checks the
  // written output, moves it to its final name or removes it.
  void SettleOutput(TFFmpeg& task);
  // Lock held: fails a task whose output outgrows its size limit.
  void WatchOutputSize(TFFmpeg& task, std::int64_t size);
  // Lock held: claims the next pending task; a threaded start is added to
  // launches (to be made once the lock is released), a serial one is
  // scheduled on the GUI thread's event loop.
  void StartNextTask(TLaunchList& launches);
  // No lock held: starts the claimed tasks' engines on their threads.
  void Launch(const TLaunchList& launches);
  void ScheduleSerialStart();
  void RunScheduledTask();  // GUI thread, from the serial timer
  // Lock held: raises the end-of-batch event when the batch is complete.
  bool EndBatchIfComplete();
  // Lock held: takes the task out of the list and keeps it for later
  // destruction; adjusts the batch counters.
  void RetireTask(std::int32_t index, TLaunchList& launches);
  // No lock held: destroys the retired tasks that may go now.
  void ReleaseRetired();
  void RaiseTerminate(std::int32_t index, bool finished, bool exception, const std::string& message);

  // Depth of event handlers on the calling thread (any component): inside
  // one, removed tasks are not destroyed, since one of them may be running
  // the very call chain the handler sits in.
  static thread_local int eventDepth_;
  struct TEventScope {
    TEventScope() { ++eventDepth_; }
    ~TEventScope() { --eventDepth_; }
    TEventScope(const TEventScope&) = delete;
    TEventScope& operator=(const TEventScope&) = delete;
  };

  // Guarded by its own lock, a leaf: nothing else is taken while it is held.
  mutable std::mutex lastErrorLock_;
  std::string lastError_;
  std::atomic<TLogLevel> logLevel_{llInfo};
  std::atomic<std::int32_t> progressInterval_{500};
  std::atomic<TConvertPriority> threadPriority_{TThreadPriority::tpNormal};
  std::atomic<bool> overwriteOutputs_{true};

  // Guarded by lock_.
  mutable std::recursive_mutex lock_;
  std::condition_variable_any launchEnded_;  // signalled when a threaded start is done
  std::int32_t NextTaskIndex = -1;
  std::int32_t ParallelLimit = 0;
  TFFmpegList tasks_;
  std::int32_t FinishedCount = 0;
  std::int32_t PendingCount = 0;
  bool batchOpen_ = false;                         // a batch whose end-of-batch event is still due
  bool paused_ = false;                            // PauseTasks without ResumeTasks yet
  bool closing_ = false;                           // the component is being destroyed
  int launching_ = 0;                              // threaded starts under way
  std::deque<TFFmpeg*> scheduled_;                 // serial starts waiting for their timer, in order
  std::vector<std::unique_ptr<TFFmpeg>> retired_;  // removed, not yet destroyed
  TBeforeHookEvent onBeforeHook_;
  TCustomHookEvent onCustomHook_;
  TLogEvent onLog_;
  TProgressEvent onProgress_;
  TTerminateEvent onTerminate_;

  TAVProbe probe_;
  QObject timerContext_;  // owns the serial-start timers; lives on the GUI thread
  // Made last in the constructor, left in Shutdown: a library line never
  // reaches a component that is not whole.
  std::optional<TComponentRegistration> registration_;
};

// The component as the window places it.
class TConverter : public TCustomConverter {
 public:
  TConverter() = default;
  ~TConverter() override { Shutdown(); }
};

}  // namespace vx
