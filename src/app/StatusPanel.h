// The fourth status panel's text while a batch runs: "Converting 3 of 9",
// the batch's overall progress, and the time left for the batch and for the
// running row (the oldest one when several rows run at once). The time left comes from the rows' durations and the
// speed measured so far (media time converted per second of work, paused time excluded), and is shown only once the
// measurement is stable. The clock is given, so the tests script it. GUI thread only.
#pragma once

#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

namespace vx {

class TBatchStatus {
 public:
  // Seconds of a monotonic clock.
  using TClock = std::function<double()>;
  explicit TBatchStatus(TClock clock);

  // A batch of rows with these durations (ms, 0 when unknown) begins.
  void Start(std::vector<std::int64_t> rowDurations_ms);
  // The row at position (0-based among the batch's rows) starts; several
  // rows may run at once.
  void RowStarted(int position);
  void RowProgress(int position, std::int64_t current_ms);
  // The row ended (whatever its state): it counts as converted.
  void RowEnded(int position);
  // The same for the row started last (one row at a time).
  void RowProgress(std::int64_t current_ms) { RowProgress(Position, current_ms); }
  void RowEnded() { RowEnded(Position); }
  void Pause();
  void Resume();
  void Stop();  // the batch ended: the text is empty

  // Overall progress 0..100 (by duration; by rows when durations are unknown).
  int Percent() const;
  // Seconds left for the batch and the running row; negative while unknown.
  double SecondsLeft() const;
  double RowSecondsLeft() const;
  // Paused (and not yet resumed).
  bool Paused() const { return PausedAt >= 0; }

  // The whole text, and a short one for the panel at the window's starting
  // width ("3 of 9 - 40% - 2 min left"). While paused both begin with
  // "Paused" and give no time left.
  QString Text() const;
  QString ShortText() const;
  // Every form of the text, longest first, down to one that keeps only the
  // essential ("40%", "Paused"): the panel shows the longest that fits.
  // Empty when no batch runs.
  QStringList Texts() const;

  // Before this much work time and converted share the speed is not trusted.
  static constexpr double StableAfter_s = 5.0;
  static constexpr double StableShare = 0.02;

 private:
  double WorkSeconds() const;
  double Speed() const;  // media ms per work second; 0 while not stable
  std::int64_t DoneMs() const;
  std::int64_t TotalMs() const;

  TClock Clock;
  std::vector<std::int64_t> Durations;
  bool Running = false;
  int Position = -1;  // the row started last
  int Ended = 0;
  std::int64_t EndedMs = 0;  // duration of the rows that ended
  // The running rows by position, oldest first, with their converted ms.
  std::vector<std::pair<int, std::int64_t>> Current;
  QString Counter() const;  // "3 of 9" or "3-4 of 9"
  double StartedAt = 0;
  double PausedAt = -1;
  double PausedTotal = 0;
};

// "about 45 s", "about 3 min", "about 1 h 20 min".
QString TimeLeftText(double seconds);

}  // namespace vx
