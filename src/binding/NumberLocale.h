// Numbers in the C locale in a Qt program.
//
// Qt's application object takes the user's locale for the whole C library,
// numbers included. The codec libraries (libavfilter's option strings
// among them), the engine's option texts, the presets' JSON and the row
// cells read and write numbers with the C library's functions, which under
// a decimal-comma locale would write "1,5" and stop reading "0.98" at the
// point: filter options would be misread and conversions go wrong. Called
// right after the application object is made, before any other thread
// starts; texts, dates and sorting keep the user's locale.
#pragma once

#include <clocale>

namespace vx {

inline void KeepNumbersInCLocale() { std::setlocale(LC_NUMERIC, "C"); }

}  // namespace vx
