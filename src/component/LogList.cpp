/*
 * Keeps per-thread entries in one fixed first slot plus a forward list. FindOrAdd gives the first
 * slot to the first thread seen and chains the others, and Clear frees both.
 */
#include "component/LogList.h"

#include <iterator>

namespace vx {

TLogList::TEntry& TLogList::FindOrAdd(TThreadID threadID) {
  if (first_.ThreadID == 0 || first_.ThreadID == threadID) {
    first_.ThreadID = threadID;
    return first_;
  }
  for (TEntry& entry : chain_) {
    if (entry.ThreadID == threadID) return entry;
  }
  // forward_list nodes never move, so the reference returned stays valid while more entries are
  // added.
  chain_.push_front(TEntry{threadID, {}});
  return chain_.front();
}

void TLogList::Clear() {
  first_.ThreadID = 0;
  first_.PendingText.clear();
  chain_.clear();
}

std::size_t TLogList::EntryCount() const {
  return (first_.ThreadID != 0 ? 1 : 0) + static_cast<std::size_t>(std::distance(chain_.begin(), chain_.end()));
}

}  // namespace vx
