/*
 * Measures finished rows against their sources in the background and formats their row lines.
 * Measure enters a row in waiting_ and queues it on the TQualityQueue. The queue's callback runs
 * on a measuring thread: it builds a TMeasured, appends it to measured_ under lock_ and calls
 * wake_. The main thread then calls Take to collect the results of rows still waiting. Cancel
 * stops the running measurements and returns the rows that will get no result. waiting_ is only
 * touched on the main thread; measured_ is shared and guarded.
 */
#include "BatchQuality.h"

#include <array>
#include <cstdio>
#include <filesystem>
#include <system_error>
#include <utility>

namespace vx {

std::string BatchQualityText(std::int64_t size_bytes, const TQualityResult& result) {
  static constexpr std::array<const char*, 5> units = {"bytes", "KB", "MB", "GB", "TB"};
  double value = static_cast<double>(size_bytes);
  std::size_t unit = 0;
  // 1023.95 KB would print as "1024.0 KB": the next unit takes it.
  while ((unit == 0 ? value >= 1024 : value >= 1023.95) && unit + 1 < units.size()) {
    // Example: 1,572,864 bytes divide to 1536 KB and then to 1.5, which prints as "1.5 MB". TB is
    // the last unit for any size.
    value /= 1024;
    ++unit;
  }
  char size[48];
  // Plain bytes print as the exact integer, with no decimal.
  if (unit == 0)
    std::snprintf(size, sizeof size, "%lld bytes", static_cast<long long>(size_bytes));
  else
    std::snprintf(size, sizeof size, "%.1f %s", value, units[unit]);
  return std::string(size) + ", " + QualitySsimText(result);
}

TBatchQuality::TBatchQuality(bool enabled, int threads, std::function<void()> wake)
    : enabled_(enabled), wake_(std::move(wake)), queue_(std::make_unique<TQualityQueue>(threads)) {}

// Resetting queue_ first ends its threads before lock_, measured_ and wake_ go, since the
// callbacks use all three.
TBatchQuality::~TBatchQuality() { queue_.reset(); }

bool TBatchQuality::Measure(int row, const std::string& source, const std::string& output,
                            const TOutputOptions& options) {
  TQualityOptions quality;
  std::error_code error;
  // A row is not measured when measuring is off, when RowQualityOptions gives no measurement, or
  // when the output is not a regular file.
  if (!enabled_ || !RowQualityOptions(options, quality) || !std::filesystem::is_regular_file(output, error))
    return false;
  waiting_.insert(row);
  queue_->Measure(static_cast<std::uint64_t>(row), source, output, quality,
                  [this, output](std::uint64_t ticket, const TQualityResult& result) {
                    TMeasured measured;
                    measured.Row = static_cast<int>(ticket);
                    std::error_code sizeError;
                    const auto size = std::filesystem::file_size(output, sizeError);
                    // A failed measurement of an output without video leaves both Detail and Note
                    // empty, so its row keeps the plain "Done" line.
                    if (result.Measured)
                      measured.Detail = BatchQualityText(sizeError ? 0 : static_cast<std::int64_t>(size), result);
                    else if (!result.NoVideo)
                      measured.Note = "the quality could not be measured: " + result.Error;
                    {
                      std::lock_guard guard(lock_);
                      measured_.push_back(std::move(measured));
                    }
                    // wake_ is called after the lock is released.
                    wake_();
                  });
  return true;
}

std::vector<TBatchQuality::TMeasured> TBatchQuality::Take() {
  std::vector<TMeasured> arrived, taken;
  {
    std::lock_guard guard(lock_);
    arrived.swap(measured_);
  }
  // A result that comes after Cancel gave its row up is not reported twice.
  for (TMeasured& measured : arrived)
    if (waiting_.erase(measured.Row) > 0) taken.push_back(std::move(measured));
  return taken;
}

std::vector<int> TBatchQuality::Cancel() {
  queue_->Cancel();
  std::set<int> arrived;
  {
    std::lock_guard guard(lock_);
    // Only rows whose result is already in measured_ count as arrived. A result that comes after
    // queue_->Cancel is dropped by Take, because its row has left waiting_.
    for (const TMeasured& measured : measured_) arrived.insert(measured.Row);
  }
  // Rows whose result has arrived are left to Take.
  std::vector<int> rows;
  for (const int row : waiting_)
    if (!arrived.count(row)) rows.push_back(row);
  for (const int row : rows) waiting_.erase(row);
  return rows;
}

}  // namespace vx
