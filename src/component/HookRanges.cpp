/*
 * Splits the text at commas, then each item at its first dash. Both sides are read as
 * milliseconds, the items that are not valid ranges are dropped, and the rest are stable-sorted by
 * End.
 */
#include "component/HookRanges.h"

#include <algorithm>
#include <charconv>
#include <limits>

namespace vx {
namespace {

// The unsigned char cast keeps bytes of 0x80 and above from comparing as negative and being
// trimmed. Control bytes at or below space are trimmed.
std::string_view Trim(std::string_view text) {
  while (!text.empty() && static_cast<unsigned char>(text.front()) <= ' ') text.remove_prefix(1);
  while (!text.empty() && static_cast<unsigned char>(text.back()) <= ' ') text.remove_suffix(1);
  return text;
}

// Milliseconds as microseconds; text that is not a whole number is -1 ms.
// Values beyond the microsecond range saturate rather than wrap.
std::int64_t MillisecondsToMicroseconds(std::string_view text) {
  text = Trim(text);
  // std::from_chars does not accept a leading '+', so "+250" is read as 250 only because it is
  // removed here.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  std::int64_t ms = -1;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), ms);
  // Empty or partly numeric text such as "12ab" becomes -1 ms.
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) ms = -1;
  // Clamping to max/1000 before multiplying keeps the product in range; -1 ms becomes -1000 µs.
  constexpr std::int64_t limit = std::numeric_limits<std::int64_t>::max() / 1000;
  return std::clamp(ms, -limit, limit) * 1000;
}

}  // namespace

std::vector<THookRange> ParseHookRanges(std::string_view text) {
  std::vector<THookRange> ranges;
  text = Trim(text);
  while (!text.empty()) {
    const std::size_t comma = text.find(',');
    const std::string_view item = Trim(text.substr(0, comma));
    text = comma == std::string_view::npos ? std::string_view() : text.substr(comma + 1);

    // Only the first dash splits. "-5-10" reads an empty start (-1000) and a bad end "5-10"
    // (-1000), so end < 0 drops it.
    const std::size_t dash = item.find('-');
    const std::int64_t start = MillisecondsToMicroseconds(item.substr(0, dash));
    const std::int64_t end =
        MillisecondsToMicroseconds(dash == std::string_view::npos ? std::string_view() : item.substr(dash + 1));
    // An item without a dash, or an empty one from ",,", has end -1000 and is dropped.
    if (start <= end && end >= 0) ranges.push_back({start, end});
  }
  std::stable_sort(ranges.begin(), ranges.end(),
                   [](const THookRange& a, const THookRange& b) { return a.End < b.End; });
  return ranges;
}

}  // namespace vx
