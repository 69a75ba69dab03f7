// The process-wide registry of live conversion components and the codec
// libraries' log callback that feeds them.
//
// The libraries log through one callback that knows nothing of tasks. The
// callback assembles whole lines per writing thread (the log list), and hands
// every line to every registered component together with the writing
// thread's ID; each component finds its own task by that ID.
//
// Locks: the registry lock guards the component list and the log list. It is
// taken before any component lock and never after one: a component must not
// call Add, Remove or anything that logs through the libraries while it holds
// its own lock. ClearLogList is the exception: it never waits for the
// registry lock, so a component may call it under its own lock.
#pragma once

#include <atomic>
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string_view>
#include <vector>

#include "component/LogList.h"
#include "component/ThreadID.h"

namespace vx {

// Size of the buffer in which one library message is assembled, prefix and
// pending text included. Text beyond it (less the closing zero) is cut.
inline constexpr std::size_t LibraryLogLineSize = 2048;

// What a conversion component implements to receive library log lines.
class TLibraryLogSink {
 public:
  // One whole line without its line feed, from the thread threadID, at the
  // component's level numbering (-1 to 3, LogLevels.h). Runs on the logging
  // thread with the registry lock held: it may take the component's own lock
  // but must not wait for another thread that may want the registry lock
  // (for example the GUI thread). Exceptions are caught and the line dropped.
  virtual void DeliverLibraryLogLine(TThreadID threadID, int level, std::string_view line) = 0;

 protected:
  ~TLibraryLogSink() = default;
};

class TComponentRegistry {
 public:
  // The one instance, made on first use and kept to the end of the process.
  static TComponentRegistry& Instance();

  TComponentRegistry() = default;
  TComponentRegistry(const TComponentRegistry&) = delete;
  TComponentRegistry& operator=(const TComponentRegistry&) = delete;

  // Registers a component at the end of the delivery order. Waits for the
  // registry lock.
  void Add(TLibraryLogSink& sink);
  // Unregisters a component. When it returns no other thread is delivering
  // to the sink and none will start, so the sink may be destroyed. Waits for
  // the registry lock: never call it with the component's own lock held.
  void Remove(TLibraryLogSink& sink);
  std::size_t Count() const;

  // Drops every thread's pending text and frees the log list. Safe from any
  // thread, under any component lock, and while callbacks run: it never waits
  // for the registry lock. When the lock is busy the clearing is done by the
  // next callback before it reads the list, so no text written before this
  // call is joined to text written after it.
  void ClearLogList();
  // Number of threads with an entry in the log list (clears applied first).
  std::size_t LogEntryCount();

  // The callback's work for a message that passed the level filter.
  void HandleLibraryMessage(void* context, int level, const char* format, std::va_list args);

 private:
  void ApplyRequestedClear();
  void Deliver(TThreadID threadID, int level, std::string_view line);

  mutable std::recursive_mutex lock_;  // re-entered when a sink's handler logs
  std::vector<TLibraryLogSink*> sinks_;
  TLogList logList_;
  std::atomic<std::uint64_t> clearsRequested_{0};
  std::uint64_t clearsApplied_ = 0;  // guarded by lock_
};

// Registers a sink for its own lifetime. A component holds one as a member
// declared after everything its DeliverLibraryLogLine uses, so it is removed
// before those are destroyed.
class TComponentRegistration {
 public:
  explicit TComponentRegistration(TLibraryLogSink& sink) : sink_(sink) { TComponentRegistry::Instance().Add(sink_); }
  ~TComponentRegistration() { TComponentRegistry::Instance().Remove(sink_); }
  TComponentRegistration(const TComponentRegistration&) = delete;
  TComponentRegistration& operator=(const TComponentRegistration&) = delete;

 private:
  TLibraryLogSink& sink_;
};

// The library log callback (signature of av_log_set_callback). Messages above
// LibraryLogLevel return at once, before any lock or allocation. A line
// begins with "[name @ ADDRESS]" when its first part came with a context;
// ADDRESS is the context's address in upper-case hexadecimal, at least eight
// digits (all of them on 64-bit, so two objects never look alike).
void LibraryLogCallback(void* context, int level, const char* format, std::va_list args);

// Installs LibraryLogCallback in the loaded libraries (after
// LoadCodecLibraries succeeded).
void InstallLibraryLogCallback();

}  // namespace vx
