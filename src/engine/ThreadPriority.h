// Scheduling priorities of worker threads (the engine's task threads and the
// component's background threads), from idle to time-critical.
#pragma once

#include <sys/types.h>

namespace vx {

enum class TThreadPriority { tpIdle, tpLowest, tpLower, tpNormal, tpHigher, tpHighest, tpTimeCritical };

// Gives the thread with the system ID `threadID` (as gettid reports it) the
// priority, as its nice value. Best effort: lowering needs no privilege,
// raising above normal (or back after lowering) usually does and is then
// left as it was.
void ApplyThreadPriority(pid_t threadID, TThreadPriority priority);

}  // namespace vx
