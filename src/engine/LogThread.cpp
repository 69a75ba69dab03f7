/*
 * Each thread keeps the task thread ID it stands in for, set and restored by TLogThreadStandIn;
 * LogThreadSystemID reports it instead of the thread's own gettid.
 */
#include "engine/LogThread.h"

#include <sys/syscall.h>
#include <unistd.h>

namespace vx {
namespace {

// Zero means the thread stands in for no one, so a task thread whose ID is zero could not be stood
// in for.
thread_local uint32_t logThreadStandInFor = 0;

}  // namespace

uint32_t LogThreadSystemID() {
  return logThreadStandInFor != 0 ? logThreadStandInFor : static_cast<uint32_t>(syscall(SYS_gettid));
}

TLogThreadStandIn::TLogThreadStandIn(uint32_t taskThread) : previous_(logThreadStandInFor) {
  logThreadStandInFor = taskThread;
}

TLogThreadStandIn::~TLogThreadStandIn() { logThreadStandInFor = previous_; }

}  // namespace vx
