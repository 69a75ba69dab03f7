// The component's creation, properties, libraries and the building of tasks.
// Running them is in ConverterRun.cpp, the events in ConverterDispatch.cpp.
#include "component/Converter.h"

#include <exception>
#include <utility>

#include "binding/CodecLibraries.h"
#include "component/TaskOptions.h"

namespace vx {

TCustomConverter::TCustomConverter() { registration_.emplace(*this); }

TCustomConverter::~TCustomConverter() { Shutdown(); }

void TCustomConverter::SetLogLevel(TLogLevel level) {
  logLevel_ = level;
  if (CodecLibrariesLoaded()) SetLibraryLogLevel(LogLevelNumber(level));
}

void TCustomConverter::SetProgressInterval(std::int32_t milliseconds) {
  progressInterval_ = milliseconds <= 100 ? 100 : milliseconds;
}

void TCustomConverter::SetOnBeforeHook(TBeforeHookEvent handler) { SwapHandler(onBeforeHook_, std::move(handler)); }
void TCustomConverter::SetOnCustomHook(TCustomHookEvent handler) { SwapHandler(onCustomHook_, std::move(handler)); }
void TCustomConverter::SetOnLog(TLogEvent handler) { SwapHandler(onLog_, std::move(handler)); }
void TCustomConverter::SetOnProgress(TProgressEvent handler) { SwapHandler(onProgress_, std::move(handler)); }
void TCustomConverter::SetOnTerminate(TTerminateEvent handler) { SwapHandler(onTerminate_, std::move(handler)); }

bool TCustomConverter::LoadLibraries(const std::string& folder, std::int32_t version) {
  if (!LoadCodecLibraries(folder, version != 0)) {
    SetLastError(CodecLibrariesError());
    return false;
  }
  InstallLibraryLogCallback();
  SetLibraryLogLevel(LogLevelNumber(logLevel_));
  return true;
}

std::string TCustomConverter::LastError() const {
  std::lock_guard guard(lastErrorLock_);
  return lastError_;
}

void TCustomConverter::SetLastError(std::string message) {
  std::lock_guard guard(lastErrorLock_);
  lastError_ = std::move(message);
}

std::int32_t TCustomConverter::TaskCount() const {
  TLock lock(lock_);
  return tasks_.TaskCount();
}

TFFmpeg& TCustomConverter::Tasks(std::int32_t index) const {
  TLock lock(lock_);
  return tasks_.Get(index);
}

void TCustomConverter::ConnectTask(TFFmpeg& task) {
  TFFmpeg* const t = &task;
  task.OnLog = [this, t](int level, const std::string& text) { LogDispatch(t, level, text); };
  task.OnProgress = [this, t](int frameNumber, int fps, int currentMs, float quality, float bitRate,
                              std::int64_t currentSize, int totalMs) {
    ProgressDispatch(*t, frameNumber, fps, currentMs, quality, bitRate, currentSize, totalMs);
  };
  task.OnTerminate = [this, t] { TerminateDispatch(t); };
}

std::int32_t TCustomConverter::AddInputTask(const std::string& fileName, TInputOptions* options) {
  // Built outside the lock: opening the input logs through the libraries.
  auto task = std::make_unique<TFFmpeg>();
  try {
    task->PrepareTask();
    task->SetVerbosity(LogLevelNumber(logLevel_));
    if (options) {
      if (options->FileName.empty()) options->FileName = fileName;
      task->InputOptions = *options;
      ApplyInputOptions(*task, *options);
    } else {
      task->InputOptions = TInputOptions{};
    }
    if (!task->OpenInputFile(fileName)) {
      SetLastError(task->ErrorText);
      return -1;
    }
  } catch (const std::exception& error) {
    SetLastError(error.what());
    return -1;
  }
  ConnectTask(*task);
  TLock lock(lock_);
  return tasks_.Add(std::move(task));
}

bool TCustomConverter::SetTaskOutput(std::int32_t index, const std::string& fileName, TOutputOptions* options) {
  TFFmpeg& task = Tasks(index);
  try {
    if (options) {
      if (options->FileName.empty()) options->FileName = fileName;
      task.OutputOptions = *options;
      ApplyOutputOptions(task, *options);
      TFFmpeg* const t = &task;
      task.OnCustomHook = nullptr;
      task.OnBeforeHook = nullptr;
      task.HookRanges.clear();
      if (options->CustomHook) {
        task.OnCustomHook = [this, t](THookBitmap& bitmap, int frameNumber, std::int64_t pts, bool& update,
                                      bool& stopHook) { CustomHookDispatch(*t, bitmap, frameNumber, pts, update, stopHook); };
      } else if (options->BeforeHook) {
        task.OnBeforeHook = [this, t](THookAction& action, std::int64_t pts) { BeforeHookDispatch(*t, pts, action); };
      } else {
        task.HookRanges = ParseHookRanges(options->HookRanges);
      }
      task.SetHookRanges(task.HookRanges);
    } else {
      task.OutputOptions = TOutputOptions{};
    }
    if (!task.OpenOutputFile(fileName)) {
      SetLastError(task.ErrorText);
      return false;
    }
    return true;
  } catch (const std::exception& error) {
    SetLastError(error.what());
    return false;
  }
}

}  // namespace vx
