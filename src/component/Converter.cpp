// The component's creation, properties, libraries and the building of tasks.
// Running them is in ConverterRun.cpp, the events in ConverterDispatch.cpp.
#include "component/Converter.h"

#include <unistd.h>

#include <algorithm>
#include <exception>
#include <system_error>
#include <utility>

#include "binding/CodecLibraries.h"
#include "binding/FFmpegApi.h"
#include "component/SafeOutput.h"
#include "component/TaskOptions.h"
#include "profiles/TemporaryNames.h"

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
  // A directory or a FIFO is refused before the libraries open it: a FIFO
  // would block the open until someone writes into it.
  if (std::string reason = CheckInputFile(fileName); !reason.empty()) {
    SetLastError(std::move(reason));
    return -1;
  }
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
    task->SourceFile = fileName;
  } catch (const std::exception& error) {
    SetLastError(error.what());
    return -1;
  }
  ConnectTask(*task);
  TLock lock(lock_);
  return tasks_.Add(std::move(task));
}

namespace {

// Bytes per second a stream can take at most: its bit rate when the encoder
// has one, else what the uncompressed sound or picture would take.
double StreamByteRate(const AVCodecContext& codec) {
  if (codec.bit_rate > 0) return codec.bit_rate / 8.0;
  if (codec.codec_type == AVMEDIA_TYPE_AUDIO)
    return std::max(codec.sample_rate, 48000) * std::max(codec.ch_layout.nb_channels, 2) * 4.0;
  if (codec.codec_type == AVMEDIA_TYPE_VIDEO) {
    const double fps = codec.framerate.num > 0 && codec.framerate.den > 0 ?
                           static_cast<double>(codec.framerate.num) / codec.framerate.den :
                           60.0;
    return std::max(codec.width, 1) * std::max(codec.height, 1) * 4.0 * std::min(fps, 120.0);
  }
  return 0;
}

// What a task's output may grow to before the watchdog ends it: several
// times what its length and its streams' rates allow, and never less than
// 64 MB. 0 (no limit) when the source's length is not known.
std::int64_t OutputSizeLimit(const TFFmpeg& task) {
  if (task.InputFileCount <= 0 || task.OutputFileCount <= 0) return 0;
  std::int64_t duration = task.InputFiles[0]->duration;
  if (duration == AV_NOPTS_VALUE || duration <= 0) return 0;
  duration = std::min(duration, task.RecordingTime);
  double rate = 0;
  for (const TOutputStreamCodec& stream : task.OutputCodecs[task.OutputFileCount - 1])
    if (stream.Encoder) rate += StreamByteRate(*stream.Encoder);
  if (rate <= 0) return 0;
  constexpr double Headroom = 4.0;
  const double limit = Headroom * rate * (static_cast<double>(duration) / 1e6 + 10.0) + 64.0 * 1024 * 1024;
  return limit >= 9.0e18 ? 0 : static_cast<std::int64_t>(limit);
}

}  // namespace

bool TCustomConverter::OpenTaskOutput(TFFmpeg& task, const std::string& fileName) {
  if (task.InputFileCount > 0) {
    const std::string reason = CheckInputStreams(*task.InputFiles[0], {!task.VideoDisable, !task.AudioDisable});
    if (!reason.empty()) {
      SetLastError(reason);
      return false;
    }
  }
  if (std::string reason = CheckOutputFolder(fileName); !reason.empty()) {
    SetLastError(std::move(reason));
    return false;
  }
  const std::filesystem::path finalPath(fileName);
  RemoveStaleTemporaries(finalPath.parent_path());
  const std::filesystem::path temporary = TemporaryOutputPath(finalPath, static_cast<long>(::getpid()));
  if (!task.OpenOutputFile(temporary.string())) {
    std::string message = task.ErrorText;
    // The user knows the output by its final name only.
    for (std::size_t at; (at = message.find(temporary.string())) != std::string::npos;)
      message.replace(at, temporary.string().size(), fileName);
    std::error_code error;
    std::filesystem::remove(temporary, error);
    SetLastError(message);
    return false;
  }
  task.FinalOutputName = fileName;
  task.WrittenOutputName.clear();
  task.TemporaryOutput = temporary;
  task.ReplaceOutput = overwriteOutputs_;
  task.OutputSettled = false;
  task.OutputFailure.clear();
  const AVFormatContext& output = *task.OutputFiles[task.OutputFileCount - 1];
  task.ExpectedStreams = static_cast<int>(output.nb_streams);
  task.ExpectsVideo = task.ExpectsAudio = false;
  for (unsigned i = 0; i < output.nb_streams; ++i) {
    task.ExpectsVideo |= output.streams[i]->codecpar->codec_type == AVMEDIA_TYPE_VIDEO;
    task.ExpectsAudio |= output.streams[i]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO;
  }
  task.SizeLimit = OutputSizeLimit(task);
  return true;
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
                                      bool& stopHook) {
          CustomHookDispatch(*t, bitmap, frameNumber, pts, update, stopHook);
        };
      } else if (options->BeforeHook) {
        task.OnBeforeHook = [this, t](THookAction& action, std::int64_t pts) { BeforeHookDispatch(*t, pts, action); };
      } else {
        task.HookRanges = ParseHookRanges(options->HookRanges);
      }
      task.SetHookRanges(task.HookRanges);
    } else {
      task.OutputOptions = TOutputOptions{};
    }
    return OpenTaskOutput(task, fileName);
  } catch (const std::exception& error) {
    SetLastError(error.what());
    return false;
  }
}

}  // namespace vx
