/*
 * Turns media details, running progress and batch counts into the text of the list's cells and
 * status panels: clock durations, frame rates, percents, frame numbers, binary-unit sizes, exact
 * seconds, outcome tallies and codec names. None of these functions keeps state, and several put a
 * single space in a cell that has nothing to show.
 */
#include "app/RowCells.h"

#include <array>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <utility>

namespace vx {

namespace {

// At least two digits; a negative value keeps its sign in front.
std::string TwoDigits(std::int64_t value) {
  const bool negative = value < 0;
  // The magnitude of the most negative value does not fit; it only ever
  // stands for "unknown", which the sign already says.
  const std::uint64_t magnitude =
      negative ? static_cast<std::uint64_t>(-(value + 1)) + 1 : static_cast<std::uint64_t>(value);
  std::string digits = std::to_string(magnitude);
  // Pads to two digits only: 7 gives "07", while 123 stays "123", so hours are never cut off.
  if (digits.size() < 2) digits.insert(0, 2 - digits.size(), '0');
  return negative ? "-" + digits : digits;
}

}  // namespace

std::string FormatDuration(std::string_view separator, std::int64_t seconds) {
  // 3725 s gives 62 minutes and 5 s, then 1 hour and 2 minutes, so "01:02:05". Because division
  // truncates, -61 s gives "00:-01:-01".
  const std::int64_t totalMinutes = seconds / 60;  // truncates toward zero
  const std::int64_t secs = seconds - totalMinutes * 60;
  const std::int64_t hours = totalMinutes / 60;
  const std::int64_t minutes = totalMinutes % 60;
  std::string text = TwoDigits(hours);
  text += separator;
  text += TwoDigits(minutes);
  text += separator;
  text += TwoDigits(secs);
  return text;
}

std::string FrameRateText(std::int32_t numerator, std::int32_t denominator) {
  if (numerator <= 0 || denominator <= 0) return " ";
  // 30000/1001 is 29.97002... and rounds to 29.97; 24000/1001 rounds to 23.98.
  const double rounded = std::round(static_cast<double>(numerator) / denominator * 100.0) / 100.0;
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.2f", rounded);
  std::string text = buffer;
  while (text.back() == '0') text.pop_back();
  if (text.back() == '.') text.pop_back();
  return text;
}

TDetailCells DetailCells(const TMediaDetails& details) {
  TDetailCells cells;
  cells.VideoSize = VideoSizeCell(details.HasVideo, details.Width, details.Height);
  if (details.HasVideo) {
    cells.FrameRate = FrameRateText(details.FrameRateNum, details.FrameRateDen);
  } else {
    cells.FrameRate = " ";
  }
  // Microseconds become whole seconds by truncation. A duration a second or more below zero puts a
  // minus sign into the text, and the cell then reads Unknown.
  const std::string duration = FormatDuration(":", details.Duration / 1000000);
  cells.Duration = duration.find('-') != std::string::npos ? "Unknown" : duration;
  return cells;
}

std::int64_t ProgressPercent(std::int32_t currentDuration_ms, std::int32_t totalDuration_ms) {
  if (totalDuration_ms <= 0 || currentDuration_ms < 0) return 0;
  // 2500 of 10000 ms gives 25. A current past the total gives more than 100, which
  // ProgressCellText caps.
  return static_cast<std::int64_t>(currentDuration_ms) * 100 / totalDuration_ms;
}

std::string ProgressCellText(std::int64_t percent) { return std::to_string(percent > 100 ? 100 : percent) + "%"; }

std::string FramesCellText(std::int32_t frameNumber) {
  // -1 leaves the cell blank.
  return frameNumber == -1 ? std::string(" ") : std::to_string(frameNumber);
}

std::string SizeText(std::int64_t bytes) {
  // Below 1024 the exact count is shown, as "512 bytes"; 1,572,864 bytes becomes 1536 KB and then
  // "1.5 MB".
  if (bytes < 1024) return std::to_string(bytes) + " bytes";
  static constexpr std::array<const char*, 4> units = {"KB", "MB", "GB", "TB"};
  double value = static_cast<double>(bytes) / 1024;
  std::size_t unit = 0;
  // 1023.95 KB would print as "1024.0 KB": the next unit takes it.
  while (value >= 1023.95 && unit + 1 < units.size()) {
    value /= 1024;
    ++unit;
  }
  char text[32];
  std::snprintf(text, sizeof text, "%.1f %s", value, units[unit]);
  return text;
}

std::string ExactDurationText(std::int64_t duration_us) {
  // A negative duration gives an empty string; 1,234,567 µs gives "1.23 s".
  if (duration_us < 0) return {};
  char text[32];
  std::snprintf(text, sizeof text, "%.2f s", static_cast<double>(duration_us) / 1e6);
  return text;
}

std::string BatchOutcomeText(int done, int failed, int aborted) {
  std::string text;
  const std::pair<int, const char*> states[] = {{done, "Done"}, {failed, "Fail"}, {aborted, "Abort"}};
  // Fixed order with zero counts skipped: (3, 0, 1) gives "3 Done, 1 Abort", and all zeros give an
  // empty string, which clears the status panel's tooltip.
  for (const auto& [count, state] : states) {
    if (count <= 0) continue;
    if (!text.empty()) text += ", ";
    text += std::to_string(count) + " " + state;
  }
  return text;
}

std::string CodecsCellText(const TMediaDetails& details) {
  std::string text;
  // Video first, then audio, in upper case: "h264" and "aac" give "H264 / AAC"; with only audio
  // there is no separator.
  for (const std::string& codec : {details.VideoCodec, details.AudioCodec}) {
    if (codec.empty()) continue;
    if (!text.empty()) text += " / ";
    for (const char c : codec) text += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  }
  return text;
}

}  // namespace vx
