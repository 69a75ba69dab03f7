// The quality measurement of vexlune-batch's Done rows: each Done row with
// video is measured against its source in the background, while the next
// rows convert, and its line waits for the result: "row 3: Done (12.4 MB,
// SSIM 0.982)". Rows not measured (sound only, video copied, --no-measure,
// a measurement that failed) keep the line "row 3: Done".
//
// Threads: every call on the batch's main thread. Results arrive on the
// measuring threads, are kept under a short lock, and wake the main thread
// through the function given at construction, which must not block.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "component/QualityQueue.h"
#include "options/ConverterOptions.h"

namespace vx {

// "12.4 MB, SSIM 0.982": the size of the output and its SSIM, for the row
// line. The size is counted in units of 1024 bytes, as the window shows it.
std::string BatchQualityText(std::int64_t size_bytes, const TQualityResult& result);

class TBatchQuality {
 public:
  struct TMeasured {
    int Row = 0;
    std::string Detail;  // for the row line's brackets; empty: not measured
    std::string Note;    // why a row with video could not be measured; for stderr
  };

  // threads: rows measured side by side (one per row converting at once).
  TBatchQuality(bool enabled, int threads, std::function<void()> wake);
  ~TBatchQuality();
  TBatchQuality(const TBatchQuality&) = delete;
  TBatchQuality& operator=(const TBatchQuality&) = delete;

  // A Done row: queues its measurement and true, or false when the row is
  // not measured (the caller reports it at once).
  bool Measure(int row, const std::string& source, const std::string& output, const TOutputOptions& options);
  // The rows measured since the last call.
  std::vector<TMeasured> Take();
  // Rows whose measurement has not been taken yet.
  bool Pending() const { return !waiting_.empty(); }
  // Drops the measurements still running; the rows that waited for them,
  // to be reported as they are.
  std::vector<int> Cancel();

 private:
  const bool enabled_;
  std::function<void()> wake_;
  std::set<int> waiting_;  // main thread only
  std::mutex lock_;
  std::vector<TMeasured> measured_;       // guarded by lock_
  std::unique_ptr<TQualityQueue> queue_;  // last: its threads end before the rest goes
};

}  // namespace vx
