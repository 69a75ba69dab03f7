// Which rows of a batch convert when, for a batch that runs several rows at
// once: up to Slots rows hold a slot, and a slot that frees is given to the
// next checked row at once, so no slot idles while rows wait (a long row
// does not hold back the rows after it). Rows are handed out one at a time,
// in list order, only when a slot is free: the caller prepares a row (opens
// its input) just in time, never the whole list up front.
//
// Plain state, no clock and no threads: the caller (TBatchRunner) tells it
// when a row ended, on the one thread that runs the batch.
#pragma once

#include <optional>
#include <span>
#include <vector>

#include "profiles/BatchRules.h"

namespace vx {

class TRowScheduler {
 public:
  // slots: rows converted at the same time; less than 1 counts as 1.
  explicit TRowScheduler(int slots);

  int Slots() const { return slots_; }

  // The next checked row after the last one handed out, when a slot is free
  // and the batch is not stopped; the row holds that slot from here on,
  // while it is being prepared and while it runs, until Ended. None when
  // every slot is taken or no row is left. rows may change between calls
  // (rows removed while the batch runs): the walk follows NextCheckedRow.
  std::optional<int> NextRow(std::span<const TBatchRow> rows);

  // The row's conversion ended, or its preparation failed: its slot frees.
  // A row that holds no slot is ignored.
  void Ended(int row);

  // No further row is handed out; rows holding a slot keep it until Ended.
  void Stop() { listDone_ = true; }

  // Rows holding a slot, oldest first (the row the window's progress bar
  // and size panel follow is the first).
  std::span<const int> Running() const { return running_; }

  // No row is left to hand out (or Stop was called).
  bool ListDone() const { return listDone_; }
  // ListDone and no row holds a slot: the batch is over.
  bool Finished() const { return listDone_ && running_.empty(); }

 private:
  int slots_;
  int currentRow_ = -1;  // the last row walked to
  bool listDone_ = false;
  std::vector<int> running_;
};

// The codec thread count each row's task gets. requested > 0 (the user's
// explicit count) is kept. requested 0 (size to the machine) with one row at
// a time stays 0, so the engine sizes the codecs to the machine; with slots
// rows at once each row gets cores / slots threads, at least 1, so that the
// rows together never ask for more threads than the machine has cores.
int RowCodecThreads(int requested, int slots, int cores);

}  // namespace vx
