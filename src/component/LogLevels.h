// Log levels of the component and how they meet the codec libraries' own.
//
// The component and the engine count levels as -1 (the message that ended a
// run), 0 (error), 1 (information), 2 (debug), 3 (everything). The codec
// libraries count in their AV_LOG_* constants (conversions in
// binding/LibraryLogLevels.h).
#pragma once

#include "binding/LibraryLogLevels.h"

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

}  // namespace vx
