/*
 * Sets one thread's scheduling priority by turning the engine's priority level into a nice value.
 */
#include "engine/ThreadPriority.h"

#include <sys/resource.h>

namespace vx {

void ApplyThreadPriority(pid_t threadID, TThreadPriority priority) {
  static constexpr int kNice[] = {19, 10, 5, 0, -5, -10, -15};
  if (threadID == 0) return;
  setpriority(PRIO_PROCESS, static_cast<id_t>(threadID), kNice[static_cast<int>(priority)]);
}

}  // namespace vx
