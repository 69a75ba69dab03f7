// What the stages of a run tell the task, and the little they ask of it:
// log lines, progress figures, the frame hooks and whether a stop was
// requested. The stages see the task only through this interface (the
// transcode implements it over the task's owner callbacks), so that no stage
// reaches into the engine object.
//
// Threads: every call may come from any stage thread of the run. The log
// and progress calls of one run never overlap; the hook calls come from the
// reading stage only, which runs on the task's own thread.
#pragma once

#include <cstdint>
#include <string>

#include "engine/EngineRun.h"

namespace vx {

// The values of one progress report, as the owner's progress callback takes them.
struct TProgressFigures {
  int FrameNumber = 0;
  int Fps = 0;
  int CurrentDurationMs = 0;
  float Quality = 0;
  float BitRateKbps = 0;
  int64_t CurrentSize = 0;
  int TotalDurationMs = 0;
};

class TStageEvents {
 public:
  virtual ~TStageEvents() = default;
  // The engine's log line (elQuiet, elError and elInfo); nothing when no
  // one listens.
  virtual void Log(int Level, const std::string& Text) const = 0;
  virtual bool LogWanted() const = 0;
  virtual bool StopRequested() const = 0;
  // Least time between two progress reports (µs), and their receiver.
  virtual int64_t ProgressPeriod() const = 0;
  virtual bool ProgressWanted() const = 0;
  virtual void Progress(const TProgressFigures& Figures) const = 0;
  // The owner's frame hooks; what they throw reaches the caller.
  virtual bool HasBeforeHook() const = 0;
  virtual void BeforeHook(THookAction& Action, int64_t PtsUs) const = 0;
  virtual bool HasCustomHook() const = 0;
  virtual void CustomHook(THookBitmap& Bitmap, int FrameNumber, int64_t PtsUs, bool& Update, bool& Stop) const = 0;
};

}  // namespace vx
