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
#include "component/CopyFit.h"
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
      SetLastError(task->ErrorText());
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

// Headroom over the bytes an uncompressed picture or sound takes, for the
// encoders whose output follows their input's size rather than a bit rate
// (lossless and intra-only coders may write a little more than the raw
// picture on noise, plus their own headers).
constexpr double kRawHeadroom = 2.0;
constexpr double kMaxFrameRate = 240.0;

const AVStream* FirstSourceStream(const TFFmpeg& task, AVMediaType type) {
  const AVFormatContext* input = task.InputFile(0);
  for (unsigned i = 0; input && i < input->nb_streams; ++i) {
    const AVStream* stream = input->streams[i];
    if (stream->codecpar->codec_type == type && !(stream->disposition & AV_DISPOSITION_ATTACHED_PIC)) return stream;
  }
  return nullptr;
}

double RateOf(AVRational rate) { return rate.num > 0 && rate.den > 0 ? static_cast<double>(rate.num) / rate.den : 0; }

// Encoders that write what their input holds rather than what a bit rate
// asks for: the raw and PCM coders, and those the codec descriptor calls
// lossless or intra-only (huffyuv, ffv1, mjpeg, flac, ...).
bool IgnoresBitRate(const AVCodecContext& codec) {
  if (codec.codec_id == AV_CODEC_ID_RAWVIDEO) return true;
  if (codec.codec_id >= AV_CODEC_ID_FIRST_AUDIO && codec.codec_id < AV_CODEC_ID_ADPCM_IMA_QT) return true;  // PCM
  if (codec.codec_type == AVMEDIA_TYPE_VIDEO && (codec.flags & AV_CODEC_FLAG_QSCALE)) return true;  // fixed quantiser
  const AVCodecDescriptor* descriptor = ff::avcodec_descriptor_get(codec.codec_id);
  if (!descriptor) return false;
  if (descriptor->props & AV_CODEC_PROP_LOSSLESS) return true;
  return codec.codec_type == AVMEDIA_TYPE_VIDEO && (descriptor->props & AV_CODEC_PROP_INTRA_ONLY);
}

// Pictures per second an encoder may write: its own rate, or the source's
// when that is higher (the encoder takes the source's rate when the task
// names none).
double PictureRate(const AVCodecContext& codec, const AVStream* source) {
  double fps = RateOf(codec.framerate);
  if (source)
    fps = std::max(fps,
                   RateOf(source->avg_frame_rate) > 0 ? RateOf(source->avg_frame_rate) : RateOf(source->r_frame_rate));
  return fps > 0 ? std::min(fps, kMaxFrameRate) : 60.0;
}

// Bytes of one picture as the encoder takes it, raw: its size (the source's
// when the task keeps it) in its pixel format (the source's when the task
// names none; 4 bytes a pixel when neither is known). 0 when no size is known.
double RawPictureBytes(const AVCodecContext& codec, const AVStream* source) {
  int width = codec.width, height = codec.height;
  if ((width <= 0 || height <= 0) && source) {
    width = source->codecpar->width;
    height = source->codecpar->height;
  }
  if (width <= 0 || height <= 0) return 0;
  AVPixelFormat format = codec.pix_fmt;
  if (format == AV_PIX_FMT_NONE && source) format = static_cast<AVPixelFormat>(source->codecpar->format);
  const int bytes = format == AV_PIX_FMT_NONE ? 0 : ff::av_image_get_buffer_size(format, width, height, 1);
  return bytes > 0 ? bytes : 4.0 * width * height;
}

// Bytes a second of sound takes uncompressed in the encoder's sample size,
// rate and channels (the source's rate and channels when the task keeps
// them).
double RawSoundBytes(const AVCodecContext& codec, const AVStream* source) {
  int rate = codec.sample_rate, channels = codec.ch_layout.nb_channels;
  if (source) {
    if (rate <= 0) rate = source->codecpar->sample_rate;
    if (channels <= 0) channels = source->codecpar->ch_layout.nb_channels;
  }
  int sampleBytes = ff::av_get_bits_per_sample(codec.codec_id) / 8;
  if (sampleBytes <= 0 && codec.sample_fmt != AV_SAMPLE_FMT_NONE)
    sampleBytes = ff::av_get_bytes_per_sample(codec.sample_fmt);
  return static_cast<double>(rate > 0 ? rate : 48000) * (channels > 0 ? channels : 2) *
         (sampleBytes > 0 ? sampleBytes : 4);
}

// Bytes per second a stream can take at most: its bit rate where the
// encoder honours one, otherwise what its pictures or its sound take
// uncompressed (with headroom for lossless and intra-only coders). 0 when
// nothing tells (a picture of unknown size).
double StreamByteRate(const TFFmpeg& task, const AVCodecContext& codec) {
  const bool raw = IgnoresBitRate(codec);
  if (!raw && codec.bit_rate > 0) return codec.bit_rate / 8.0;
  if (codec.codec_type == AVMEDIA_TYPE_AUDIO) {
    const double bytes = RawSoundBytes(codec, FirstSourceStream(task, AVMEDIA_TYPE_AUDIO));
    const bool pcm = codec.codec_id >= AV_CODEC_ID_FIRST_AUDIO && codec.codec_id < AV_CODEC_ID_ADPCM_IMA_QT;
    return pcm ? bytes : kRawHeadroom * bytes;
  }
  if (codec.codec_type == AVMEDIA_TYPE_VIDEO) {
    const AVStream* source = FirstSourceStream(task, AVMEDIA_TYPE_VIDEO);
    return kRawHeadroom * RawPictureBytes(codec, source) * PictureRate(codec, source);
  }
  return 0;
}

// What a task's output may grow to before the watchdog ends it: several
// times what its length and its streams' rates allow, and never less than
// 64 MB. 0 (no limit) when the source's length, or a stream's rate, is not
// known.
std::int64_t OutputSizeLimit(const TFFmpeg& task) {
  if (task.InputFileCount() <= 0 || task.OutputFileCount() <= 0) return 0;
  std::int64_t duration = task.InputFile(0)->duration;
  if (duration == AV_NOPTS_VALUE || duration <= 0) return 0;
  duration = std::min(duration, task.Options().Limits.RecordingTime);
  double rate = 0;
  for (const TOutputStreamCodec& stream : task.OutputCodecs(task.OutputFileCount() - 1)) {
    if (!stream.Encoder) continue;
    const double streamRate = StreamByteRate(task, *stream.Encoder);
    if (streamRate <= 0) return 0;
    rate += streamRate;
  }
  if (rate <= 0) return 0;
  constexpr double Headroom = 4.0;
  const double limit = Headroom * rate * (static_cast<double>(duration) / 1e6 + 10.0) + 64.0 * 1024 * 1024;
  return limit >= 9.0e18 ? 0 : static_cast<std::int64_t>(limit);
}

// A copied stream that the output's container cannot hold would fail the
// output's header: it is converted instead, and the task's log says so.
void ConvertCopiesTheOutputCannotHold(TFFmpeg& task, const std::string& fileName) {
  TOutputOptions& options = task.OutputOptions;
  if (task.InputFileCount() <= 0 || (options.VideoCodec != "copy" && options.AudioCodec != "copy")) return;
  const AVOutputFormat* format = ff::av_guess_format(
      options.ForceFormat.empty() ? nullptr : options.ForceFormat.c_str(), fileName.c_str(), nullptr);
  if (!format) return;
  for (const std::string& note : FitCopiesToContainer(*task.InputFile(0), *format, options)) task.Log(elError, note);
}

}  // namespace

bool TCustomConverter::OpenTaskOutput(TFFmpeg& task, const std::string& fileName) {
  if (task.InputFileCount() > 0) {
    const TOptionState& options = task.Options();
    const std::string reason =
        CheckInputStreams(*task.InputFile(0), {!options.Video.VideoDisable, !options.Audio.AudioDisable});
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
    std::string message = task.ErrorText();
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
  const AVFormatContext& output = *task.OutputFile(task.OutputFileCount() - 1);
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
      ConvertCopiesTheOutputCannotHold(task, fileName);
      ApplyOutputOptions(task, task.OutputOptions);
      TFFmpeg* const t = &task;
      task.OnCustomHook = nullptr;
      task.OnBeforeHook = nullptr;
      std::vector<THookRange> ranges;  // none with the custom or the before hook
      if (options->CustomHook) {
        task.OnCustomHook = [this, t](THookBitmap& bitmap, int frameNumber, std::int64_t pts, bool& update,
                                      bool& stopHook) {
          CustomHookDispatch(*t, bitmap, frameNumber, pts, update, stopHook);
        };
      } else if (options->BeforeHook) {
        task.OnBeforeHook = [this, t](THookAction& action, std::int64_t pts) { BeforeHookDispatch(*t, pts, action); };
      } else {
        ranges = ParseHookRanges(options->HookRanges);
      }
      task.SetHookRanges(ranges);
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
