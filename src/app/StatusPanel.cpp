/*
 * Tracks a batch's rows and their converted media time and turns them into status texts. Start
 * takes each row's duration. RowStarted, RowProgress and RowEnded move rows into, within and out
 * of Current, and Ended and EndedMs collect the finished rows. Pause and Resume keep paused time
 * out of the work seconds. Percent, the speed and the time-left estimates all come from DoneMs
 * over TotalMs, and Texts builds five progressively shorter forms from them.
 */
#include "app/StatusPanel.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace vx {

TBatchStatus::TBatchStatus(TClock clock) : Clock(std::move(clock)) {}

void TBatchStatus::Start(std::vector<std::int64_t> rowDurations_ms) {
  Durations = std::move(rowDurations_ms);
  Running = true;
  // Every counter is reset, including a pause left over from an earlier batch.
  Position = -1;
  Ended = 0;
  EndedMs = 0;
  Current.clear();
  StartedAt = Clock();
  PausedAt = -1;
  PausedTotal = 0;
}

void TBatchStatus::RowStarted(int position) {
  Position = position;
  // A position outside the batch is remembered but never tracked, so later calls for it do
  // nothing.
  if (position >= 0 && position < static_cast<int>(Durations.size())) Current.emplace_back(position, 0);
}

void TBatchStatus::RowProgress(int position, std::int64_t current_ms) {
  for (auto& [row, ms] : Current) {
    if (row != position) continue;
    const std::int64_t duration = Durations[static_cast<std::size_t>(row)];
    // With an unknown duration (0), the upper bound is the value itself, so any non-negative time
    // passes unchanged.
    ms = std::clamp<std::int64_t>(current_ms, 0, duration > 0 ? duration : current_ms);
  }
}

void TBatchStatus::RowEnded(int position) {
  const auto found =
      std::find_if(Current.begin(), Current.end(), [position](const auto& entry) { return entry.first == position; });
  // Only a running row counts; ending the same row twice adds it once.
  if (found == Current.end()) return;
  ++Ended;
  // The full duration is added, even when progress fell short of it.
  EndedMs += Durations[static_cast<std::size_t>(position)];
  Current.erase(found);
  if (position == Position) Position = -1;
}

void TBatchStatus::Pause() {
  if (Running && PausedAt < 0) PausedAt = Clock();
}

void TBatchStatus::Resume() {
  if (PausedAt < 0) return;
  PausedTotal += Clock() - PausedAt;
  PausedAt = -1;
}

void TBatchStatus::Stop() { Running = false; }

double TBatchStatus::WorkSeconds() const {
  // While paused, the clock stands at the pause, so the open pause is not counted as work.
  const double now = PausedAt >= 0 ? PausedAt : Clock();
  return std::max(0.0, now - StartedAt - PausedTotal);
}

std::int64_t TBatchStatus::DoneMs() const {
  std::int64_t done = EndedMs;
  for (const auto& entry : Current) done += entry.second;
  return done;
}

std::int64_t TBatchStatus::TotalMs() const {
  return std::accumulate(Durations.begin(), Durations.end(), std::int64_t{0});
}

int TBatchStatus::Percent() const {
  if (Durations.empty()) return 0;
  const std::int64_t total = TotalMs();
  // With no durations known, progress is counted by rows: 1 of 4 ended gives 25.
  if (total <= 0) return static_cast<int>(Ended * 100 / static_cast<int>(Durations.size()));
  return static_cast<int>(std::min<std::int64_t>(100, DoneMs() * 100 / total));
}

double TBatchStatus::Speed() const {
  const double work = WorkSeconds();
  const std::int64_t total = TotalMs();
  // The speed is trusted only from 5 s of work and 2% converted. For example, 40000 of 1000000 ms
  // after 10 s gives 4000 ms/s.
  if (work < StableAfter_s || total <= 0) return 0;
  if (static_cast<double>(DoneMs()) < StableShare * static_cast<double>(total)) return 0;
  return static_cast<double>(DoneMs()) / work;
}

double TBatchStatus::SecondsLeft() const {
  const double speed = Speed();
  // A row of unknown duration makes any estimate of the batch a guess.
  if (speed <= 0 || std::find(Durations.begin(), Durations.end(), 0) != Durations.end()) return -1;
  // Continuing the example: (1000000 - 40000) / 4000 = 240 s.
  return static_cast<double>(TotalMs() - DoneMs()) / speed;
}

double TBatchStatus::RowSecondsLeft() const {
  const double speed = Speed();
  if (speed <= 0 || Current.empty()) return -1;
  // The oldest row gets an equal share of the speed. Two rows at 4000 ms/s give 2000 each, so a
  // 60000 ms row with 20000 ms done has 20 s left.
  const auto [row, current] = Current.front();
  const std::int64_t duration = Durations[static_cast<std::size_t>(row)];
  if (duration <= 0) return -1;
  // The measured speed is that of all running rows together.
  return static_cast<double>(duration - current) / (speed / static_cast<double>(Current.size()));
}

QString TBatchStatus::Counter() const {
  const int count = static_cast<int>(Durations.size());
  int first = count, last = -1;
  for (const auto& entry : Current) {
    first = std::min(first, entry.first);
    last = std::max(last, entry.first);
  }
  if (last < 0) {
    // With no row running, the count shows the last started row, or the number ended (at least 1),
    // capped at the row count.
    const int shown = std::min(count, Position >= 0 ? Position + 1 : std::max(1, Ended));
    return QStringLiteral("%1 of %2").arg(shown).arg(count);
  }
  if (first == last) return QStringLiteral("%1 of %2").arg(last + 1).arg(count);
  return QStringLiteral("%1-%2 of %3").arg(first + 1).arg(last + 1).arg(count);
}

QString TBatchStatus::Text() const {
  const QStringList texts = Texts();
  return texts.isEmpty() ? QString() : texts.front();
}

QString TBatchStatus::ShortText() const {
  const QStringList texts = Texts();
  return texts.size() < 3 ? QString() : texts[2];
}

QStringList TBatchStatus::Texts() const {
  if (!Running || Durations.empty()) return {};
  const QString percent = QStringLiteral("%1%").arg(Percent());
  const QString counted = Counter() + QStringLiteral(" - ") + percent;
  if (Paused()) {
    // Paused is what matters; the time left would only stand still.
    const QString paused = QStringLiteral("Paused - ");
    return {paused + QStringLiteral("Converting ") + counted, paused + QStringLiteral("Converting ") + counted,
            paused + counted, paused + percent, QStringLiteral("Paused")};
  }
  const double left = SecondsLeft();
  const double rowLeft = RowSecondsLeft();
  const QString leftText = left >= 0 ? QStringLiteral(" - ") + TimeLeftText(left) + QStringLiteral(" left") : QString();
  const QString shortLeft = left >= 0 ? QStringLiteral(" - ") + TimeLeftText(left).remove(QStringLiteral("about ")) +
                                            QStringLiteral(" left") :
                                        QString();
  QString whole = QStringLiteral("Converting ") + counted + leftText;
  if (rowLeft >= 0 && Durations.size() > 1)
    whole += QStringLiteral(" (this file ") + TimeLeftText(rowLeft) + QStringLiteral(")");
  // Index 0 is Text, and index 2 is ShortText. The row's time left appears only when the batch has
  // more than one row.
  return {whole, QStringLiteral("Converting ") + counted + leftText, counted + shortLeft, percent + shortLeft, percent};
}

QString TimeLeftText(double seconds) {
  const auto whole = static_cast<std::int64_t>(std::ceil(std::max(0.0, seconds)));
  if (whole < 60) return QStringLiteral("about %1 s").arg(whole);
  // Minutes are rounded to the nearest. 89 s gives 1 min and 90 s gives 2. 3599 s gives 60, which
  // shows as "about 1 h 0 min".
  const std::int64_t minutes = (whole + 30) / 60;
  if (minutes < 60) return QStringLiteral("about %1 min").arg(minutes);
  return QStringLiteral("about %1 h %2 min").arg(minutes / 60).arg(minutes % 60);
}

}  // namespace vx
