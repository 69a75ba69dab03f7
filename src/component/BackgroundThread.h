// A small non-visual component that wraps one system thread in events.
//
// TBackgroundThread runs one worker body per start and reports the start,
// periodic updates and the end as events; TBackgroundThreadGroup
// (BackgroundThreadGroup.h) gathers threads and groups and reports when the
// first member starts and the last one ends.
//
// Threads: a component belongs to the thread that created it (the GUI thread
// in the program), which needs a running Qt event loop: the updates and the
// end of the worker are delivered there as queued calls. Every operation is
// called on that thread. OnStart runs on the thread that calls Start,
// OnExecute on the worker, OnUpdate and OnTerminate on the owning thread. The
// worker never waits for the owning thread.
//
// Locks: each component has its own recursive lock, held around OnStart,
// OnUpdate and OnTerminate (handlers may call the component again).
#pragma once

#include <sys/types.h>

#include <QObject>
#include <QTimer>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "component/ThreadID.h"
#include "engine/ThreadPriority.h"

namespace vx {

class TBackgroundThread;
class TBackgroundThreadGroup;
class TBackgroundExecuteThread;
class TBackgroundThreadBase;

// Start, execute and terminate events. Data is the thread's Data, in-out.
using TBackgroundThreadDataNotifyEvent =
    std::function<void(TBackgroundThreadBase* Sender, TBackgroundExecuteThread* Thread, void*& Data)>;
// Update events, with the thread's Percent.
using TBackgroundThreadUpdateNotifyEvent =
    std::function<void(TBackgroundThreadBase* Sender, TBackgroundExecuteThread* Thread, void*& Data, int Percent)>;

class TBackgroundThreadBase : public QObject {
 public:
  explicit TBackgroundThreadBase(QObject* parent = nullptr) : QObject(parent) {}
  TBackgroundThreadBase(const TBackgroundThreadBase&) = delete;
  TBackgroundThreadBase& operator=(const TBackgroundThreadBase&) = delete;

  TBackgroundThreadUpdateNotifyEvent OnUpdate;
  TBackgroundThreadDataNotifyEvent OnStart;
  TBackgroundThreadDataNotifyEvent OnTerminate;

  TBackgroundThreadGroup* ThreadGroup() const { return threadGroup_; }
  // Leaves the current group, then joins group (none: joins nothing). True
  // when the component is in group afterwards; a refused join (group is the
  // component itself or one of its members) leaves it in no group.
  bool SetThreadGroup(TBackgroundThreadGroup* group);

  // A group lets updates through only from its running member with the
  // highest UpdatePriority.
  int UpdatePriority() const { return updatePriority_.load(); }
  void SetUpdatePriority(int priority) { updatePriority_ = priority; }

  virtual bool IsRunning() const = 0;
  // A member thread of this group (or of one of its member groups) started
  // or ended; thread is its system thread. Groups count and raise events;
  // a plain thread has no members and ignores them.
  virtual void NotifyGroupStart(TBackgroundThread& member, TBackgroundExecuteThread& thread);
  virtual void NotifyGroupTerminate(TBackgroundThread& member, TBackgroundExecuteThread& thread);
  // Membership bookkeeping behind SetThreadGroup; call SetThreadGroup.
  virtual bool JoinGroup(TBackgroundThreadBase& member);
  virtual void LeaveGroup(TBackgroundThreadBase& member);
  void Start() { StartWith(nullptr); }
  virtual void StartWith(void* data) = 0;
  virtual void Stop() = 0;
  virtual void Suspend() = 0;
  virtual void Resume() = 0;

 protected:
  mutable std::recursive_mutex lock_;

 private:
  TBackgroundThreadGroup* threadGroup_ = nullptr;
  std::atomic<int> updatePriority_{0};
};

// One system thread of a TBackgroundThread. Made suspended by StartWith and
// released after OnStart; destroyed on the owning thread after it ended.
class TBackgroundExecuteThread {
 public:
  TBackgroundExecuteThread(TBackgroundThread& owner, void* data);
  // Asks a thread that is still running to stop, and waits for it.
  ~TBackgroundExecuteThread();
  TBackgroundExecuteThread(const TBackgroundExecuteThread&) = delete;
  TBackgroundExecuteThread& operator=(const TBackgroundExecuteThread&) = delete;

  TBackgroundThread& Owner() const { return owner_; }

  // The start argument. The events hand it over by reference; the handlers
  // agree among themselves who touches it when.
  void* Data;
  // Progress the worker body reports (0 at start); read by the updates.
  std::atomic<int> Percent{0};

  // Any thread. The worker body polls Terminated and ends soon after it is set.
  bool Terminated() const { return terminated_.load(); }
  // Sets the terminated flag and releases a suspended thread so it can see it.
  void Terminate();

  // Worker body: waits here while the thread is suspended. A suspended
  // thread makes no progress past its next check.
  void CheckSuspended();
  // Suspension counts: each Suspend needs its Resume. Any thread.
  void Suspend();
  void Resume();

  TThreadID ThreadID() const { return threadID_; }

 private:
  friend class TBackgroundThread;
  void Run();
  void SetPriority(TThreadPriority priority);

  TBackgroundThread& owner_;
  std::mutex gateLock_;
  std::condition_variable gateOpened_;
  int suspendCount_ = 1;  // created suspended; guarded by gateLock_
  std::atomic<bool> terminated_{false};
  std::atomic<pid_t> systemThreadID_{0};  // for priority changes; 0 until it runs
  std::atomic<bool> bodyDone_{false};     // set by the worker before it reports its end
  TThreadID threadID_ = 0;
  std::thread thread_;  // last: the thread starts once everything above exists
};

class TBackgroundThread : public TBackgroundThreadBase {
  Q_OBJECT

 public:
  explicit TBackgroundThread(QObject* parent = nullptr);
  // Stops the update timer, asks a running thread to stop and waits for it
  // (its OnTerminate is not raised; a group still counts its end), then
  // leaves the group.
  ~TBackgroundThread() override;

  TBackgroundThreadDataNotifyEvent OnExecute;

  // Interval of the update timer in milliseconds (default 100).
  unsigned RefreshInterval() const { return refreshInterval_; }
  void SetRefreshInterval(unsigned milliseconds);
  // Also changes a running thread's priority.
  TThreadPriority Priority() const { return priority_.load(); }
  void SetPriority(TThreadPriority priority);
  // Switches the update timer (default off).
  bool UpdateEnabled() const { return updateEnabled_; }
  void SetUpdateEnabled(bool enabled);

  // The running system thread, or none.
  TBackgroundExecuteThread* Thread() const { return thread_.get(); }
  // The terminated flag of the last thread, as its body left it.
  bool Terminated() const { return terminatedCopy_.load(); }

  bool IsRunning() const override { return static_cast<bool>(thread_); }
  // Nothing while a thread runs. Otherwise makes the suspended thread, tells
  // the group, raises OnStart with the lock held on this thread, releases
  // the thread and starts the update timer when enabled.
  void StartWith(void* data) override;
  void Stop() override;
  void Suspend() override;
  void Resume() override;

  // Every RefreshInterval while enabled (also callable directly): without a
  // thread nothing; else the group's update step, then OnUpdate.
  virtual void UpdateTick();

 protected:
  // Worker thread: raises OnExecute, then keeps the terminated flag.
  virtual void ExecuteBody(TBackgroundExecuteThread& thread);
  // Owning thread, after the worker ended: forgets the thread, tells the
  // group, raises OnTerminate; a new start is possible from here on.
  virtual void ThreadEnded(TBackgroundExecuteThread& thread);
  // The end of a thread that the destructor waited for.
  virtual void ThreadEndedWhileDestroying();

 Q_SIGNALS:
  // Emitted by the worker as its last act; queued to the owning thread by a
  // connection made there, so the worker hands over no object of its own.
  void WorkerEnded();

 private:
  friend class TBackgroundExecuteThread;
  void OnWorkerEnded();

  QTimer updateTimer_;
  std::unique_ptr<TBackgroundExecuteThread> thread_;
  std::atomic<bool> terminatedCopy_{false};
  std::atomic<TThreadPriority> priority_{TThreadPriority::tpNormal};
  unsigned refreshInterval_ = 100;
  bool updateEnabled_ = false;
};

}  // namespace vx
