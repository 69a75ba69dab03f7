// The operations and events of the conversion component that the main window
// uses, and nothing more. The window reaches the component only through this
// interface, so the batch can be driven by a test double and the component
// can be put behind it without touching the window.
//
// Threads: every operation is called on the GUI thread. The events are raised
// on the thread that runs a task or delivers its termination, while the
// component holds the lock that serialises its events; a handler must hand
// its work to the GUI thread without waiting for it, because the GUI thread
// may be blocked on that lock inside StopTasks, PauseTasks, ResumeTasks or
// ClearTasks.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "component/ConverterEvents.h"
#include "component/LogLevels.h"
#include "options/ConverterOptions.h"
#include "profiles/BatchRunner.h"

namespace vx {

struct TConversionEvents {
  TProgressEvent OnProgress;
  TTerminateEvent OnTerminate;
  TLogEvent OnLog;
};

// What the component's probe reads of a file for the list's detail cells.
struct TMediaDetails {
  bool HasVideo = false;  // at least one video stream; the fields below are its values
  std::int32_t Width = -1;
  std::int32_t Height = -1;
  std::int32_t FrameRateNum = -1;
  std::int32_t FrameRateDen = -1;
  // The picture's shape as shown: width x pixel aspect / height; -1 unknown.
  float DisplayAspect = -1.0f;
  // Microseconds; negative (the library's marker divided down) when unknown.
  std::int64_t Duration = -1;
  // The codec names of the video stream a conversion takes and of the first
  // audio stream, as the library names them ("hevc", "aac"); empty when
  // the file has no such stream.
  std::string VideoCodec;
  std::string AudioCodec;
  // Why the file could not be read, when ProbeFile returned false (may be
  // empty when the probe gave no reason).
  std::string Reason;
};

// A batch's slot (TRowTasks) is one such service.
class TConversionService : public TRowTasks {
 public:
  virtual ~TConversionService() = default;

  // Loads the codec libraries from folder first, then the system's search;
  // version 1 asks for the versioned library names. False leaves the reason
  // in LastError().
  virtual bool LoadLibraries(const std::string& folder, std::int32_t version) = 0;

  // The message of the last failed operation.
  std::string LastError() const override = 0;

  // Replaces the event handlers. The swap happens under the lock that
  // serialises the events: once this returns, no old handler runs any more.
  // Pass {} to remove them all.
  virtual void SetEvents(TConversionEvents events) = 0;

  // Destroys every task; a task still running is stopped first, and its
  // termination may be raised while this call waits for it.
  void ClearTasks() override = 0;
  void DeleteTask(std::int32_t index) override = 0;

  // Creates a task that reads fileName; -1 with LastError() when the input
  // cannot be opened. options may be changed (an empty FileName is filled).
  std::int32_t AddInputTask(const std::string& fileName, TInputOptions* options) override = 0;

  // Gives a task its output; false with LastError() when it cannot be set up.
  bool SetTaskOutput(std::int32_t index, const std::string& fileName, TOutputOptions* options) override = 0;

  // Starts the tasks, at most parallel at a time. May throw; an empty task
  // list raises no event.
  void StartTasks(std::int32_t parallel) override = 0;
  void StopTasks() override = 0;
  // Whether a finished output replaces a file of its name that appeared
  // while the task ran (true) or takes the next free numbered name.
  virtual void SetOverwriteOutputs(bool overwrite) = 0;
  // The name the task's output was kept under once the task ended with a
  // kept file; empty before that, for a failed task or an unknown index.
  std::string WrittenOutputName(std::int32_t index) const override = 0;
  void PauseTasks() override = 0;
  void ResumeTasks() override = 0;

  // Reads the details of fileName with the component's probe. False when the
  // file cannot be opened as media. Throws std::runtime_error when the codec
  // libraries are not loaded.
  virtual bool ProbeFile(const std::string& fileName, TMediaDetails& details) = 0;
};

}  // namespace vx
