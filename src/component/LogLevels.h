// Log levels of the component and how they meet the codec libraries' own.
//
// The component and the engine count levels as -1 (the message that ended a
// run), 0 (error), 1 (information), 2 (debug), 3 (everything). The codec
// libraries count in their AV_LOG_* constants. Conversions happen only here.
#pragma once

#include "binding/FFmpegHeaders.h"

namespace vx {

enum TLogLevel { llQuiet, llError, llInfo, llDebug, llAll };

// The component's number for a TLogLevel (its position minus one).
constexpr int LogLevelNumber(TLogLevel level) { return static_cast<int>(level) - 1; }

// The level an OnLog handler sees for a component-numbered level.
constexpr TLogLevel LogLevelFromNumber(int number) {
  if (number < 0) return llQuiet;
  if (number == 0) return llError;
  if (number == 1) return llInfo;
  if (number == 2) return llDebug;
  return llAll;
}

// A component-numbered level as the libraries count it, for av_log_set_level
// and for messages the component writes to the library log.
constexpr int LibraryLevelFromNumber(int number) {
  if (number < 0) return AV_LOG_QUIET;
  if (number == 0) return AV_LOG_ERROR;
  if (number == 1) return AV_LOG_INFO;
  if (number == 2) return AV_LOG_DEBUG;
  return AV_LOG_TRACE;
}

// A library message level in the component's numbering. Warnings count as
// information: they pass a filter set to "info" but not one set to "error",
// exactly as the libraries' own filter treats them.
constexpr int NumberFromLibraryLevel(int libraryLevel) {
  if (libraryLevel <= AV_LOG_QUIET) return -1;
  if (libraryLevel <= AV_LOG_ERROR) return 0;
  if (libraryLevel <= AV_LOG_INFO) return 1;
  if (libraryLevel <= AV_LOG_DEBUG) return 2;
  return 3;
}

}  // namespace vx
