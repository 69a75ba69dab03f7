/*
 * Keeps a count of the running member threads of this group and its member groups. Each start or
 * end is counted here, then passed to the group above through ThreadGroup(), so every group in the
 * chain keeps its own count. OnStart fires when the count leaves zero and OnTerminate when it
 * returns to zero. Member lists are copied under lock_ and walked outside it. Joining or leaving
 * counts the member's already-running threads as started or ended.
 */
#include "component/BackgroundThreadGroup.h"

#include <algorithm>

namespace vx {

TBackgroundThreadGroup::~TBackgroundThreadGroup() {
  // Handlers are cleared before the members leave, so the ends counted during that leaving raise
  // none of this group's events.
  OnUpdate = nullptr;
  OnStart = nullptr;
  OnTerminate = nullptr;
  OnThreadUpdate = nullptr;
  OnThreadStart = nullptr;
  OnThreadTerminate = nullptr;
  // Direct members only: the threads of a member group stay in that group.
  for (TBackgroundThreadBase* member : Members()) member->SetThreadGroup(nullptr);
  SetThreadGroup(nullptr);
}

int TBackgroundThreadGroup::RunningCount() const {
  std::lock_guard guard(lock_);
  return runningCount_;
}

std::vector<TBackgroundThreadBase*> TBackgroundThreadGroup::Members() const {
  std::lock_guard guard(lock_);
  return members_;
}

std::vector<TBackgroundThread*> TBackgroundThreadGroup::Threads() const {
  std::vector<TBackgroundThread*> threads;
  // Members() returns a copy, so the recursion into member groups holds no lock.
  for (TBackgroundThreadBase* member : Members()) {
    if (auto* thread = dynamic_cast<TBackgroundThread*>(member)) {
      threads.push_back(thread);
    } else if (auto* group = dynamic_cast<TBackgroundThreadGroup*>(member)) {
      const std::vector<TBackgroundThread*> nested = group->Threads();
      threads.insert(threads.end(), nested.begin(), nested.end());
    }
  }
  return threads;
}

std::vector<TBackgroundThread*> TBackgroundThreadGroup::RunningThreadsOf(TBackgroundThreadBase& member) {
  std::vector<TBackgroundThread*> running;
  if (auto* thread = dynamic_cast<TBackgroundThread*>(&member)) {
    if (thread->IsRunning()) running.push_back(thread);
  } else if (auto* group = dynamic_cast<TBackgroundThreadGroup*>(&member)) {
    for (TBackgroundThread* nested : group->Threads()) {
      if (nested->IsRunning()) running.push_back(nested);
    }
  }
  return running;
}

void TBackgroundThreadGroup::NotifyGroupStart(TBackgroundThread& member, TBackgroundExecuteThread& thread) {
  int before = 0;
  {
    std::lock_guard guard(lock_);
    // before holds the count from before this start: a count of 0 gives before 0, so OnStart
    // fires.
    before = runningCount_++;
    // OnThreadStart runs under lock_, while OnThreadTerminate below runs outside it.
    if (OnThreadStart) OnThreadStart(this, &thread, thread.Data);
  }
  if (TBackgroundThreadGroup* above = ThreadGroup()) above->NotifyGroupStart(member, thread);
  if (before == 0 && OnStart) OnStart(this, &thread, thread.Data);
}

void TBackgroundThreadGroup::NotifyGroupTerminate(TBackgroundThread& member, TBackgroundExecuteThread& thread) {
  bool lastEnded = false;
  {
    std::lock_guard guard(lock_);
    // A count already at zero stays there, so an end without a matching start raises no
    // OnTerminate; a count of 1 drops to 0 and sets lastEnded.
    if (runningCount_ > 0) lastEnded = --runningCount_ == 0;
  }
  if (OnThreadTerminate) OnThreadTerminate(this, &thread, thread.Data);
  if (TBackgroundThreadGroup* above = ThreadGroup()) above->NotifyGroupTerminate(member, thread);
  if (lastEnded && OnTerminate) OnTerminate(this, &thread, thread.Data);
}

bool TBackgroundThreadGroup::JoinGroup(TBackgroundThreadBase& member) {
  // Walks this group and every group above it, so joining can never close a cycle.
  for (TBackgroundThreadBase* group = this; group; group = group->ThreadGroup()) {
    if (group == &member) return false;
  }
  {
    std::lock_guard guard(lock_);
    // A second join of the same member succeeds without counting its threads again.
    if (std::find(members_.begin(), members_.end(), &member) != members_.end()) return true;
  }
  // The running threads are counted before the member is listed.
  for (TBackgroundThread* running : RunningThreadsOf(member)) NotifyGroupStart(*running, *running->Thread());
  std::lock_guard guard(lock_);
  members_.push_back(&member);
  return true;
}

void TBackgroundThreadGroup::LeaveGroup(TBackgroundThreadBase& member) {
  {
    std::lock_guard guard(lock_);
    if (std::find(members_.begin(), members_.end(), &member) == members_.end()) return;
  }
  // The running threads are counted as ended while the member is still listed.
  for (TBackgroundThread* running : RunningThreadsOf(member)) NotifyGroupTerminate(*running, *running->Thread());
  std::lock_guard guard(lock_);
  std::erase(members_, &member);
}

void TBackgroundThreadGroup::StartWith(void* data) {
  for (TBackgroundThreadBase* member : Members()) member->StartWith(data);
}

void TBackgroundThreadGroup::Stop() {
  for (TBackgroundThreadBase* member : Members()) member->Stop();
}

void TBackgroundThreadGroup::Suspend() {
  for (TBackgroundThreadBase* member : Members()) member->Suspend();
}

void TBackgroundThreadGroup::Resume() {
  for (TBackgroundThreadBase* member : Members()) member->Resume();
}

void TBackgroundThreadGroup::ThreadUpdate(TBackgroundThread& member, TBackgroundExecuteThread& thread) {
  // The percentage is read once, so both handlers get the same value.
  const int percent = thread.Percent.load();
  if (OnThreadUpdate) OnThreadUpdate(this, &thread, thread.Data, percent);
  if (!OnUpdate) return;
  const int priority = member.UpdatePriority();
  for (TBackgroundThreadBase* other : Members()) {
    // Only a strictly higher priority suppresses OnUpdate: with member priority 2, a running
    // member at 3 suppresses it, but one at 2 does not.
    if (other != &member && other->IsRunning() && other->UpdatePriority() > priority) return;
  }
  OnUpdate(this, &thread, thread.Data, percent);
}

}  // namespace vx
