// printf-style formatting into a std::string (messages with "%s" patterns).
#pragma once

#include <cstdarg>
#include <string>

namespace vx {

std::string FormatText(const char* pattern, ...) __attribute__((format(printf, 1, 2)));
std::string FormatTextV(const char* pattern, std::va_list args);

}  // namespace vx
