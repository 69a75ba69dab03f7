// How the records of the front end (ConverterOptions.h) become a task's
// engine settings.
//
// Thread: the GUI thread, while the task is being built (before it runs).
// Failures: the engine's option errors propagate (FFMpegException,
// EConvertError, EAssertionFailed, all std::runtime_error); the component
// turns their message into its LastError.
#pragma once

#include <cstdint>

#include "engine/FFmpeg.h"
#include "options/ConverterOptions.h"

namespace vx {

// ExtOptions first, then ForceFormat, StartTime and ProgramID as far as
// their values ask for it.
void ApplyInputOptions(TCustomFFmpeg& engine, const TInputOptions& options);

// ExtOptions first, then every field in record order as far as its value
// asks for it (fields that are always applied override ExtOptions), then the
// Target preset. The hook fields are the component's business, not read
// here.
void ApplyOutputOptions(TCustomFFmpeg& engine, const TOutputOptions& options);

// A local date-time (days since 30 Dec 1899, fraction = time of day) as
// seconds since 1 Jan 1970 UTC, rounded to the nearest second. The UTC offset
// is the one in effect at that moment in the process's time zone, summer
// time included.
std::int64_t LocalDateTimeToUnixSeconds(double dateTime);

}  // namespace vx
