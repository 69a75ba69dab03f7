// The events of the conversion component (Converter.h). Every event names its
// task by the task's index in the component's list; -1 means no task (a
// library line from a thread that runs none of the component's tasks, and the
// end-of-batch termination).
//
// The window's service interface (app/ConversionService.h) declares the first
// three with the very same types, so a handler written for one fits the other.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "component/LogLevels.h"
#include "engine/EngineRun.h"

namespace vx {

// ACurrentDuration and ATotalOutputDuration are milliseconds (the total is
// not positive while the output's length is unknown); ACurrentSize is bytes;
// AFrameNumber is -1 for outputs without video.
using TProgressEvent =
    std::function<void(std::int32_t AIndex, std::int32_t AFrameNumber, std::int32_t AFPS, std::int32_t ACurrentDuration,
                       float AQuality, float ABitRate, std::int64_t ACurrentSize, std::int32_t ATotalOutputDuration)>;

// Once per task (AIndex >= 0), then once per batch with AIndex -1, AFinished
// true, AException false and an empty message.
using TTerminateEvent =
    std::function<void(std::int32_t AIndex, bool AFinished, bool AException, const std::string& AMessage)>;

using TLogEvent = std::function<void(std::int32_t AIndex, TLogLevel ALogLevel, const std::string& AMsg)>;

// One decoded frame as packed 24-bit BGR; the handler may change the pixels
// (AUpdate true keeps the change) or end hooking for the task (AStopHook).
using TCustomHookEvent = std::function<void(std::int32_t AIndex, THookBitmap& ABitmap, std::int32_t AFrameNumber,
                                            std::int64_t APTS, bool& AUpdate, bool& AStopHook)>;

// Asked per frame (APTS in microseconds) whether the frame hook applies.
using TBeforeHookEvent = std::function<void(std::int32_t AIndex, std::int64_t APTS, THookAction& AHookAction)>;

}  // namespace vx
