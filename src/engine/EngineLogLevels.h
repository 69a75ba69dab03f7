// The engine's log levels. The owner's OnLog receives them as numbers, the
// same numbers the component's levels and the "v" option (Verbosity) use;
// conversions to the codec libraries' own levels are in
// binding/LibraryLogLevels.h.
#pragma once

namespace vx {

// -1 the message that ended a run, 0 error, 1 information, 2 debug,
// 3 everything.
enum TEngineLogLevel : int { elQuiet = -1, elError = 0, elInfo = 1, elDebug = 2, elAll = 3 };

}  // namespace vx
