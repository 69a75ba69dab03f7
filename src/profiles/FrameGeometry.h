// Small helpers for frame sizes and aspect ratios in the text forms that the
// window shows and the engine reads.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vx {

struct TFrameSize {
  int Width = 0;
  int Height = 0;
};

// Reads "WxH" (the engine size form, e.g. "320x240", also the file list's
// "Video Size" cell). Blanks around the text are ignored; both numbers must
// be positive whole numbers. Anything else gives none.
std::optional<TFrameSize> ParseFrameSize(std::string_view text);

// The ratio rounded to four decimals (ties to even) as the shortest decimal
// text with a "." separator: 640/480 gives "1.3333", 720/576 gives "1.25",
// 2 gives "2". The separator is always "." because the engine reads it.
std::string FormatAspectRatio(double ratio);

// The value of an AspectRatio text: "4:3" gives 4/3, "1.3333" gives 1.3333.
// A text that is neither (or a zero part) gives 0.
double AspectRatioValue(std::string_view text);

}  // namespace vx
