/*
 * Formats printf-style text into a std::string in two passes: the first measures the length with a
 * copy of the argument list, and the second writes the text.
 */
#include "binding/FormatText.h"

#include <cstdio>

namespace vx {

std::string FormatTextV(const char* pattern, std::va_list args) {
  std::va_list measure;
  va_copy(measure, args);
  const int size = std::vsnprintf(nullptr, 0, pattern, measure);
  va_end(measure);
  if (size <= 0) return {};
  std::string out(static_cast<std::size_t>(size), '\0');
  // The +1 makes room for the terminator, which vsnprintf writes into the string's own null slot.
  std::vsnprintf(out.data(), out.size() + 1, pattern, args);
  return out;
}

std::string FormatText(const char* pattern, ...) {
  std::va_list args;
  va_start(args, pattern);
  std::string out = FormatTextV(pattern, args);
  va_end(args);
  return out;
}

}  // namespace vx
