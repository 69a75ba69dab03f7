/*
 * Turns typed frame sizes ("1920x1080") and aspect ratios ("16:9" or "1.7778") into numbers, and a
 * ratio back into text with at most four decimals. PositiveNumber is the shared check that a whole
 * piece of text is one positive integer.
 */
#include "profiles/FrameGeometry.h"

#include <charconv>
#include <cmath>
#include <cstdint>

#include "profiles/Text.h"

namespace vx {

namespace {

std::optional<int> PositiveNumber(std::string_view text) {
  int value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // Leading spaces, a "+", trailing characters or zero all fail, since from_chars must consume the
  // whole text.
  if (text.empty() || error != std::errc() || end != text.data() + text.size() || value <= 0) {
    return std::nullopt;
  }
  return value;
}

}  // namespace

std::optional<TFrameSize> ParseFrameSize(std::string_view text) {
  text = Trim(text);
  // The first lowercase 'x' splits, so "1920x1080x2" fails on its height part.
  const auto x = text.find('x');
  if (x == std::string_view::npos) return std::nullopt;
  const auto width = PositiveNumber(text.substr(0, x));
  const auto height = PositiveNumber(text.substr(x + 1));
  if (!width || !height) return std::nullopt;
  return TFrameSize{*width, *height};
}

std::string FormatAspectRatio(double ratio) {
  // nearbyint rounds ties to even under the default rounding mode.
  const auto tenThousandths = static_cast<std::int64_t>(std::nearbyint(ratio * 10000.0));
  const bool negative = tenThousandths < 0;
  const std::int64_t magnitude = negative ? -tenThousandths : tenThousandths;
  std::string text = (negative ? "-" : "") + std::to_string(magnitude / 10000);
  std::string fraction = std::to_string(magnitude % 10000);
  // Pads to four digits: 0.05 gives 500, then "0500", then "05" after stripping.
  fraction.insert(0, 4 - fraction.size(), '0');
  while (!fraction.empty() && fraction.back() == '0') fraction.pop_back();
  if (!fraction.empty()) text += "." + fraction;
  return text;
}

double AspectRatioValue(std::string_view text) {
  text = Trim(text);
  const auto colon = text.find(':');
  if (colon != std::string_view::npos) {
    const auto x = PositiveNumber(text.substr(0, colon));
    const auto y = PositiveNumber(text.substr(colon + 1));
    return x && y ? static_cast<double>(*x) / *y : 0.0;
  }
  double value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The !(value > 0) test also turns NaN into 0.
  if (text.empty() || error != std::errc() || end != text.data() + text.size() || !(value > 0)) return 0.0;
  return value;
}

}  // namespace vx
