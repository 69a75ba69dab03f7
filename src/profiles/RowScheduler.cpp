/*
 * Hands out checked rows in list order, one per free slot, and keeps each in running_ until Ended;
 * RowCodecThreads splits cores among slots.
 */
#include "profiles/RowScheduler.h"

#include <algorithm>

namespace vx {

TRowScheduler::TRowScheduler(int slots) : slots_(std::max(slots, 1)) {}

std::optional<int> TRowScheduler::NextRow(std::span<const TBatchRow> rows) {
  // Rows the walk passes without converting are skipped here, and the loop ends once slots are
  // full or the last row was reached.
  while (!listDone_ && static_cast<int>(running_.size()) < slots_) {
    const TRowStep step = NextCheckedRow(rows, currentRow_);
    currentRow_ = step.CurrentRow;
    if (step.LastRow) listDone_ = true;
    if (step.Convert) {
      running_.push_back(step.CurrentRow);
      return step.CurrentRow;
    }
  }
  return std::nullopt;
}

void TRowScheduler::Ended(int row) {
  const auto found = std::find(running_.begin(), running_.end(), row);
  if (found != running_.end()) running_.erase(found);
}

int RowCodecThreads(int requested, int slots, int cores) {
  if (requested > 0) return requested;
  if (slots <= 1) return 0;
  // 8 cores over 3 slots gives 2 threads each; 2 cores over 4 slots gives 0, raised to 1.
  return std::max(1, cores / slots);
}

}  // namespace vx
