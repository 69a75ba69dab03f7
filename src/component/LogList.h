// The partial library log line of every thread that has logged since the
// last clear.
//
// Not locked by itself: the component registry (ComponentRegistry.h) owns the
// one process-wide instance and uses it only while holding its lock.
#pragma once

#include <cstddef>
#include <forward_list>
#include <string>

#include "component/ThreadID.h"

namespace vx {

class TLogList {
 public:
  struct TEntry {
    TThreadID ThreadID = 0;  // 0: free
    std::string PendingText;
  };

  // The entry of this thread: the first entry when it is free or already
  // belongs to the thread, else the matching chain entry, else a new chain
  // entry (put at the head) with empty pending text. The reference stays
  // valid until the next Clear.
  TEntry& FindOrAdd(TThreadID threadID);

  // Frees every entry: pending text that no line feed ended yet is dropped.
  void Clear();

  // Number of threads with an entry (the first entry counts when claimed).
  std::size_t EntryCount() const;

 private:
  TEntry first_;
  std::forward_list<TEntry> chain_;
};

}  // namespace vx
