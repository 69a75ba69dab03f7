// A group of background threads and groups: reports when the first member
// thread starts and when the last one ends, and hands the members' updates
// on.
//
// Threads and locks as for TBackgroundThread (BackgroundThread.h): used on
// the owning thread; the group's own recursive lock guards its member list
// and RunningCount. A group never owns its members; a member leaves its
// group when either is destroyed.
#pragma once

#include <vector>

#include "component/BackgroundThread.h"

namespace vx {

class TBackgroundThreadGroup : public TBackgroundThreadBase {
 public:
  explicit TBackgroundThreadGroup(QObject* parent = nullptr) : TBackgroundThreadBase(parent) {}
  // Takes every direct member out of the group (their running threads count
  // as ended for the groups above), then leaves its own group. Raises none of
  // its own events.
  ~TBackgroundThreadGroup() override;

  // Sender of these is the group; Thread names the member's system thread.
  TBackgroundThreadUpdateNotifyEvent OnThreadUpdate;
  TBackgroundThreadDataNotifyEvent OnThreadStart;
  TBackgroundThreadDataNotifyEvent OnThreadTerminate;

  // Running member threads, those of member groups included.
  virtual int RunningCount() const;
  bool IsRunning() const override { return RunningCount() > 0; }

  // Direct members, in joining order.
  std::vector<TBackgroundThreadBase*> Members() const;
  // Every member thread, those of member groups included.
  std::vector<TBackgroundThread*> Threads() const;

  // Counts the thread, raises OnThreadStart, passes the start to the group
  // above, and raises OnStart when it is the first running thread.
  void NotifyGroupStart(TBackgroundThread& member, TBackgroundExecuteThread& thread) override;
  // Counts the end, raises OnThreadTerminate, passes the end to the group
  // above, and raises OnTerminate when no thread runs any more.
  void NotifyGroupTerminate(TBackgroundThread& member, TBackgroundExecuteThread& thread) override;
  // Refused when member is this group or a group above it. The running
  // threads of a member count as started in this group.
  bool JoinGroup(TBackgroundThreadBase& member) override;
  // The running threads of a member count as ended in this group.
  void LeaveGroup(TBackgroundThreadBase& member) override;

  // Applied to every direct member in order.
  void StartWith(void* data) override;
  void Stop() override;
  void Suspend() override;
  void Resume() override;

  // A member's update: OnThreadUpdate, then OnUpdate unless a running direct
  // member has a higher UpdatePriority than the member's.
  void ThreadUpdate(TBackgroundThread& member, TBackgroundExecuteThread& thread);

 private:
  // The running threads of a member (itself, or those of a member group).
  static std::vector<TBackgroundThread*> RunningThreadsOf(TBackgroundThreadBase& member);

  std::vector<TBackgroundThreadBase*> members_;  // guarded by lock_
  int runningCount_ = 0;                         // guarded by lock_
};

}  // namespace vx
