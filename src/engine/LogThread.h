// The thread a library log line is credited to. The conversion component
// finds a line's task by the system ID of the thread that wrote it; the
// stage threads of a run stand in for the run's own thread, so that what
// the libraries log from them (an encoder's warnings, say) reaches that
// task's log like the lines of its own thread.
#pragma once

#include <cstdint>

namespace vx {

// The system ID (gettid) of the calling thread, or of the task thread it
// stands in for.
uint32_t LogThreadSystemID();

// While it lives, the calling thread stands in for the thread with system
// ID TaskThread.
class TLogThreadStandIn {
 public:
  explicit TLogThreadStandIn(uint32_t TaskThread);
  ~TLogThreadStandIn();
  TLogThreadStandIn(const TLogThreadStandIn&) = delete;
  TLogThreadStandIn& operator=(const TLogThreadStandIn&) = delete;

 private:
  uint32_t previous_;
};

}  // namespace vx
