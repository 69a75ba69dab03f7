/*
 * Tests TBackgroundThread and TBackgroundThreadGroup only through their public events and state,
 * with the Qt event loop pumped by ProcessEventsUntil so that events the worker hands back reach
 * the owning thread. A single thread's tests cover the order of OnStart, OnExecute and
 * OnTerminate, the data pointer passed between them, Stop, Suspend and Resume, and progress
 * updates. The group tests cover running counts, the first-start and last-end events, refusal of
 * cyclic membership, nesting, destroying a running member, and the UpdatePriority filter that
 * decides which member's updates reach the group's OnUpdate.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QThread>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "component/BackgroundThread.h"
#include "component/BackgroundThreadGroup.h"

namespace vx {
namespace {

// Runs the event loop until done() holds. The deadline only keeps a broken
// component from hanging the test program; nothing here depends on timing.
[[nodiscard]] bool ProcessEventsUntil(const std::function<bool()>& done) {
  // The 60 s limit only turns a hang into a failed ASSERT; every caller waits on a condition, not
  // on a time.
  const QDeadlineTimer deadline(std::chrono::seconds(60));
  while (!done()) {
    if (deadline.hasExpired()) return false;
    // WaitForMoreEvents with a 20 ms cap blocks until an event arrives or 20 ms pass, so done() is
    // checked again even when the condition is an atomic flipped by a worker that posts nothing.
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
  }
  return true;
}

// A worker body that runs until its thread is asked to stop, passing the
// pause gate on every round.
void RunUntilStopped(TBackgroundThreadBase*, TBackgroundExecuteThread* thread, void*&) {
  // Checking Terminated every round is what lets Stop end this body. The suspended case of
  // StopEndsTheBodyEvenWhenSuspended expects CheckSuspended to return once Stop is called.
  while (!thread->Terminated()) {
    thread->CheckSuspended();
    // The 1 ms sleep keeps the loop from spinning a core while it waits.
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

// Compares against the application object's thread, which is the thread the tests create the
// components on.
bool OnOwningThread() { return QThread::currentThread() == QCoreApplication::instance()->thread(); }

// OnStart is raised inside StartWith, before the worker body runs, and a StartWith while running
// is ignored.
TEST(BackgroundThreadTest, OnStartRunsToCompletionBeforeTheWorkerAndStartCanBeRepeated) {
  TBackgroundThread background;
  int token = 0;
  int starts = 0;
  std::atomic<int> executions{0};
  background.OnStart = [&](TBackgroundThreadBase* sender, TBackgroundExecuteThread* thread, void*& data) {
    ++starts;
    EXPECT_EQ(sender, &background);
    EXPECT_EQ(&thread->Owner(), &background);
    EXPECT_EQ(data, &token);
    EXPECT_TRUE(background.IsRunning());
    // On the first start executions is 0 and starts is 1; on the second it is 1 and 2. So OnStart
    // always finishes before the body of its own run.
    EXPECT_EQ(executions.load(), starts - 1);  // the worker is still held
  };
  background.OnExecute = [&](TBackgroundThreadBase*, TBackgroundExecuteThread*, void*&) { ++executions; };

  background.StartWith(&token);
  EXPECT_EQ(starts, 1);
  background.StartWith(&token);  // running: nothing
  EXPECT_EQ(starts, 1);
  // The worker's end has to be processed here before the component reports not running.
  ASSERT_TRUE(ProcessEventsUntil([&] { return !background.IsRunning(); }));
  EXPECT_EQ(executions.load(), 1);

  background.StartWith(&token);
  EXPECT_EQ(starts, 2);
  ASSERT_TRUE(ProcessEventsUntil([&] { return !background.IsRunning(); }));
  EXPECT_EQ(executions.load(), 2);
}

TEST(BackgroundThreadTest, EventsRunOnTheirThreadsAndHandDataAlong) {
  TBackgroundThread background;
  int first = 1, second = 2;
  std::vector<std::string> events;
  std::atomic<bool> executeOnWorker{false};
  background.OnStart = [&](TBackgroundThreadBase*, TBackgroundExecuteThread*, void*&) {
    events.push_back(OnOwningThread() ? "start on owner" : "start elsewhere");
  };
  background.OnExecute = [&](TBackgroundThreadBase*, TBackgroundExecuteThread* thread, void*& data) {
    // This is an atomic because the worker writes it and the main thread reads it after the pump.
    executeOnWorker = !OnOwningThread() && thread->ThreadID() == CurrentThreadID();
    EXPECT_EQ(data, &first);
    data = &second;
  };
  background.OnTerminate = [&](TBackgroundThreadBase*, TBackgroundExecuteThread*, void*& data) {
    events.push_back(OnOwningThread() ? "terminate on owner" : "terminate elsewhere");
    EXPECT_EQ(data, &second);
    // IsRunning is already false inside OnTerminate, which is why a handler may start the thread
    // again.
    EXPECT_FALSE(background.IsRunning());  // a handler may start again
  };

  background.StartWith(&first);
  ASSERT_TRUE(ProcessEventsUntil([&] { return events.size() == 2; }));
  EXPECT_TRUE(executeOnWorker);
  EXPECT_EQ(events, (std::vector<std::string>{"start on owner", "terminate on owner"}));
  // A body that returns by itself does not set Terminated; only Stop does, as the next test shows.
  EXPECT_FALSE(background.Terminated());
}

TEST(BackgroundThreadTest, StopEndsTheBodyEvenWhenSuspended) {
  for (const bool suspendFirst : {false, true}) {
    SCOPED_TRACE(suspendFirst ? "suspended" : "running");
    TBackgroundThread background;
    bool terminated = false;
    background.OnExecute = &RunUntilStopped;
    background.OnTerminate = [&](TBackgroundThreadBase*, TBackgroundExecuteThread*, void*&) { terminated = true; };
    background.Start();
    // Suspending right after Start covers a body held in CheckSuspended when Stop arrives.
    if (suspendFirst) background.Suspend();
    background.Stop();
    ASSERT_TRUE(ProcessEventsUntil([&] { return terminated; }));
    EXPECT_TRUE(background.Terminated());
    EXPECT_FALSE(background.IsRunning());
  }
}

TEST(BackgroundThreadTest, SuspendedThreadWaitsForResume) {
  TBackgroundThread background;
  std::atomic<bool> executed{false};
  // Start holds the worker with one suspension and releases it after OnStart. This extra Suspend
  // leaves one suspension, so the body stays held until Resume.
  background.OnStart = [&](TBackgroundThreadBase*, TBackgroundExecuteThread*, void*&) { background.Suspend(); };
  background.OnExecute = [&](TBackgroundThreadBase*, TBackgroundExecuteThread*, void*&) { executed = true; };
  background.Start();
  // A single processEvents call, with no pumping until a condition holds, shows the body did not
  // run without Resume.
  QCoreApplication::processEvents();
  EXPECT_FALSE(executed);  // one suspension left after the start's own release
  EXPECT_TRUE(background.IsRunning());
  background.Resume();
  ASSERT_TRUE(ProcessEventsUntil([&] { return !background.IsRunning(); }));
  EXPECT_TRUE(executed);
}

TEST(BackgroundThreadTest, UpdatesReportTheWorkersPercentOnTheOwningThread) {
  TBackgroundThread background;
  // A refresh interval of 1 makes update ticks come as often as the component allows.
  background.SetRefreshInterval(1);
  background.SetUpdateEnabled(true);
  std::atomic<bool> seen{false};
  background.OnExecute = [&](TBackgroundThreadBase*, TBackgroundExecuteThread* thread, void*&) {
    // The body keeps running until OnUpdate has seen 42, so at least one tick reads Percent while
    // the thread is still alive.
    thread->Percent = 42;
    while (!seen && !thread->Terminated()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  };
  background.OnUpdate = [&](TBackgroundThreadBase* sender, TBackgroundExecuteThread*, void*&, int percent) {
    EXPECT_EQ(sender, &background);
    EXPECT_TRUE(OnOwningThread());
    if (percent == 42) seen = true;
  };
  background.Start();
  ASSERT_TRUE(ProcessEventsUntil([&] { return !background.IsRunning(); }));
  EXPECT_TRUE(seen);

  // Without a thread a tick does nothing.
  background.OnUpdate = [](TBackgroundThreadBase*, TBackgroundExecuteThread*, void*&, int) { ADD_FAILURE(); };
  // Once the thread has ended, a tick raises nothing; the ADD_FAILURE handler would fail the test
  // if it did.
  background.UpdateTick();
}

TEST(BackgroundThreadGroupTest, FirstStartAndLastEndAreReportedOnce) {
  TBackgroundThreadGroup group;
  TBackgroundThread first, second;
  ASSERT_TRUE(first.SetThreadGroup(&group));
  ASSERT_TRUE(second.SetThreadGroup(&group));
  first.OnExecute = &RunUntilStopped;
  second.OnExecute = &RunUntilStopped;
  std::vector<std::string> events;
  auto record = [&](const char* what) {
    return [&events, &group, what](TBackgroundThreadBase* sender, TBackgroundExecuteThread*, void*&) {
      EXPECT_EQ(sender, &group);
      events.push_back(what);
    };
  };
  group.OnStart = record("start");
  group.OnTerminate = record("terminate");
  group.OnThreadStart = record("thread start");
  group.OnThreadTerminate = record("thread terminate");

  first.Start();
  second.Start();
  EXPECT_EQ(group.RunningCount(), 2);
  EXPECT_TRUE(group.IsRunning());
  first.Stop();
  ASSERT_TRUE(ProcessEventsUntil([&] { return !first.IsRunning(); }));
  EXPECT_EQ(group.RunningCount(), 1);
  second.Stop();
  ASSERT_TRUE(ProcessEventsUntil([&] { return !second.IsRunning(); }));
  EXPECT_FALSE(group.IsRunning());
  // The group's start follows the first member's thread start, and the group's terminate comes
  // only after the last member's thread terminate. The second member's start and the first
  // member's end raise only their per-thread events.
  EXPECT_EQ(events, (std::vector<std::string>{"thread start", "start", "thread start", "thread terminate",
                                              "thread terminate", "terminate"}));

  // The group's operations reach every member.
  group.Start();
  EXPECT_TRUE(first.IsRunning());
  EXPECT_TRUE(second.IsRunning());
  group.Stop();
  ASSERT_TRUE(ProcessEventsUntil([&] { return !group.IsRunning(); }));
  EXPECT_EQ(events.back(), "terminate");
}

TEST(BackgroundThreadGroupTest, GroupCannotJoinItselfOrAGroupBelowIt) {
  TBackgroundThreadGroup top, middle, bottom, other;
  ASSERT_TRUE(middle.SetThreadGroup(&top));
  ASSERT_TRUE(bottom.SetThreadGroup(&middle));
  struct TCase {
    TBackgroundThreadGroup* member;
    TBackgroundThreadGroup* group;
    bool joins;
  };
  const TCase cases[] = {
      {&top, &top, false},       {&top, &middle, false},  {&top, &bottom, false},
      {&middle, &bottom, false}, {&other, &bottom, true}, {&top, &other, true},
  };
  for (const TCase& c : cases) {
    EXPECT_EQ(c.member->SetThreadGroup(c.group), c.joins);
    // A refused SetThreadGroup leaves the member in no group at all, not in the group it had
    // before.
    EXPECT_EQ(c.member->ThreadGroup(), c.joins ? c.group : nullptr);
  }
  // The refused middle left top on the way (a group is changed by leaving
  // the old one first).
  EXPECT_EQ(top.Members(), std::vector<TBackgroundThreadBase*>{});
  // Only the last case puts top into a group, so other holds top.
  EXPECT_EQ(other.Members(), std::vector<TBackgroundThreadBase*>{&top});
  EXPECT_EQ(bottom.Members(), std::vector<TBackgroundThreadBase*>{&other});
  top.SetThreadGroup(nullptr);
}

TEST(BackgroundThreadGroupTest, NestedGroupsCountThreadsOfTheirMembers) {
  // The outer group sits on the heap so that it can be destroyed partway through while inner and
  // the thread live on.
  auto outer = std::make_unique<TBackgroundThreadGroup>();
  TBackgroundThreadGroup inner;
  TBackgroundThread thread;
  thread.OnExecute = &RunUntilStopped;
  ASSERT_TRUE(thread.SetThreadGroup(&inner));
  thread.Start();

  // A group with a running thread joins: the outer group counts that thread.
  int outerStarts = 0, outerEnds = 0;
  outer->OnStart = [&](TBackgroundThreadBase*, TBackgroundExecuteThread*, void*&) { ++outerStarts; };
  outer->OnTerminate = [&](TBackgroundThreadBase*, TBackgroundExecuteThread*, void*&) { ++outerEnds; };
  // Joining with a member that is already running adds its thread to the outer count at once and
  // raises the outer OnStart.
  ASSERT_TRUE(inner.SetThreadGroup(outer.get()));
  EXPECT_EQ(outer->RunningCount(), 1);
  EXPECT_EQ(outerStarts, 1);
  // Threads() reaches through the nested group down to the thread itself.
  EXPECT_EQ(outer->Threads(), std::vector<TBackgroundThread*>{&thread});

  thread.Stop();
  ASSERT_TRUE(ProcessEventsUntil([&] { return !thread.IsRunning(); }));
  EXPECT_EQ(outer->RunningCount(), 0);
  EXPECT_EQ(outerEnds, 1);

  // Removing the outer group leaves the inner group whole.
  outer.reset();
  // Destroying the outer group detaches inner but keeps inner's own membership.
  EXPECT_EQ(inner.ThreadGroup(), nullptr);
  EXPECT_EQ(thread.ThreadGroup(), &inner);
  EXPECT_EQ(inner.Members(), std::vector<TBackgroundThreadBase*>{&thread});
}

TEST(BackgroundThreadGroupTest, DestroyingARunningThreadEndsItForItsGroup) {
  TBackgroundThreadGroup group;
  int ends = 0;
  group.OnTerminate = [&](TBackgroundThreadBase*, TBackgroundExecuteThread*, void*&) { ++ends; };
  auto thread = std::make_unique<TBackgroundThread>();
  bool threadTerminateRaised = false;
  thread->OnTerminate = [&](TBackgroundThreadBase*, TBackgroundExecuteThread*, void*&) {
    threadTerminateRaised = true;
  };
  thread->OnExecute = &RunUntilStopped;
  ASSERT_TRUE(thread->SetThreadGroup(&group));
  thread->Start();
  EXPECT_TRUE(group.IsRunning());

  // Destroying a running thread ends it for the group at once: the group's OnTerminate is raised
  // and the member is removed before reset returns.
  thread.reset();
  EXPECT_FALSE(group.IsRunning());
  EXPECT_EQ(ends, 1);
  EXPECT_TRUE(group.Members().empty());
  QCoreApplication::processEvents();  // the worker's posted end went with the object
  // The thread's own OnTerminate is never raised, even after pending events are processed.
  EXPECT_FALSE(threadTerminateRaised);
}

TEST(BackgroundThreadGroupTest, UpdatesPassOnlyFromTheHighestRunningUpdatePriority) {
  TBackgroundThreadGroup group;
  TBackgroundThread low, high;
  low.OnExecute = &RunUntilStopped;
  high.OnExecute = &RunUntilStopped;
  // high gets priority 5; low keeps the default priority.
  high.SetUpdatePriority(5);
  ASSERT_TRUE(low.SetThreadGroup(&group));
  ASSERT_TRUE(high.SetThreadGroup(&group));
  std::vector<std::string> updates;
  group.OnThreadUpdate = [&](TBackgroundThreadBase*, TBackgroundExecuteThread* thread, void*&, int) {
    updates.push_back(&thread->Owner() == &low ? "thread low" : "thread high");
  };
  group.OnUpdate = [&](TBackgroundThreadBase*, TBackgroundExecuteThread* thread, void*&, int) {
    updates.push_back(&thread->Owner() == &low ? "update low" : "update high");
  };
  group.Start();
  // While high runs, low's tick raises only OnThreadUpdate; high's tick also passes to OnUpdate.
  low.UpdateTick();
  high.UpdateTick();
  high.Stop();
  ASSERT_TRUE(ProcessEventsUntil([&] { return !high.IsRunning(); }));
  // With high stopped, low is now the highest running priority, so its tick reaches OnUpdate.
  low.UpdateTick();
  low.Stop();
  ASSERT_TRUE(ProcessEventsUntil([&] { return !low.IsRunning(); }));
  EXPECT_EQ(updates,
            (std::vector<std::string>{"thread low", "thread high", "update high", "thread low", "update low"}));
}

}  // namespace
}  // namespace vx
