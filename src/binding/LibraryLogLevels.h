// The project counts log levels as -1 (quiet: only the message that ended a
// run), 0 (error), 1 (information), 2 (debug), 3 (everything); the codec
// libraries count in their AV_LOG_* constants. Conversions happen here only.
#pragma once

#include "binding/FFmpegHeaders.h"

namespace vx {

// A project level as the libraries count it (for av_log_set_level and for
// lines written to the library log).
constexpr int LibraryLevelFromNumber(int number) {
  if (number < 0) return AV_LOG_QUIET;
  if (number == 0) return AV_LOG_ERROR;
  if (number == 1) return AV_LOG_INFO;
  if (number == 2) return AV_LOG_DEBUG;
  return AV_LOG_TRACE;
}

// A library level in the project's numbering. Warnings count as information:
// they pass a filter set to "info" but not one set to "error", as the
// libraries' own filter treats them.
constexpr int NumberFromLibraryLevel(int libraryLevel) {
  if (libraryLevel <= AV_LOG_QUIET) return -1;
  if (libraryLevel <= AV_LOG_ERROR) return 0;
  if (libraryLevel <= AV_LOG_INFO) return 1;
  if (libraryLevel <= AV_LOG_DEBUG) return 2;
  return 3;
}

}  // namespace vx
