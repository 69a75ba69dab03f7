// Creation, reset and release of the option state: the option holders (plain
// library contexts that only carry user option values) and the files that
// set-up opened.
#include <algorithm>
#include <filesystem>
#include <system_error>

#include "binding/CodecLibraries.h"
#include "binding/MyUtil.h"
#include "engine/FFmpeg.h"

namespace vx {

// ResetOptions runs here on an empty state, so its frees and closes act on null contexts. If the
// codec libraries are not loaded yet, MakeOptionHolders returns early and every holder stays null.
TCustomFFmpeg::TCustomFFmpeg() { ResetOptions(); }

TCustomFFmpeg::~TCustomFFmpeg() {
  // ShutdownRun comes before the codecs and files are released. ReleaseResources returns early
  // when the codec libraries are not loaded, so in that case the holders and files are left to the
  // members' own destructors.
  ShutdownRun();
  CloseOpenCodecs();
  ReleaseResources();
}

void TCustomFFmpeg::PrepareTask() {
  if (!CodecLibrariesLoaded()) return;
  // ReleaseResources comes before ResetOptions, so the texts and matrices are cleared before the
  // whole state is replaced. The order also leaves the holders rebuilt for the new task.
  ReleaseResources();
  ResetOptions();
  ResetRunState();
  options_.Limits.TotalDuration = -1;
}

// Holders are freed and files closed before options_ is overwritten. Closing through CloseFiles
// deletes empty outputs, which plain destruction by assignment would not. MakeOptionHolders runs
// last because it reads SwsFlags, which the assignment has just reset to SWS_BICUBIC.
void TCustomFFmpeg::ResetOptions() {
  FreeOptionHolders();
  CloseFiles();
  HookChain.Empty();
  options_ = TOptionState{};
  // Assigns only the TRunCounters base part of this object; the rest of the task is untouched.
  static_cast<TRunCounters&>(*this) = TRunCounters{};
  MakeOptionHolders();
}

// Only the texts, the matrices and the option names are cleared; numeric options keep their
// values. The holders stay null until MakeOptionHolders runs again.
void TCustomFFmpeg::ReleaseResources() {
  if (!CodecLibrariesLoaded()) return;
  FreeOptionHolders();
  CloseFiles();
  options_.Video.IntraMatrix.reset();
  options_.Video.InterMatrix.reset();
  options_.Video.VideoCodecName.clear();
  options_.Audio.AudioCodecName.clear();
  options_.Subtitle.SubtitleCodecName.clear();
  options_.Video.VideoRcOverride.clear();
  options_.Input.VideoStandard.clear();
  options_.Audio.AudioLanguage.clear();
  options_.Subtitle.SubtitleLanguage.clear();
  options_.Video.VStatsFileName.clear();
  options_.Holders.OptionNames.clear();
  HookChain.Empty();
}

void TCustomFFmpeg::SetHookRanges(const std::vector<THookRange>& Ranges) {
  // stable_sort keeps ranges with equal End in their given order. Ends 5, 2, 5 become 2, then the
  // first 5, then the second 5.
  std::vector<THookRange> sorted = Ranges;
  std::stable_sort(sorted.begin(), sorted.end(),
                   [](const THookRange& a, const THookRange& b) { return a.End < b.End; });
  // A new shared vector replaces the old one, so a snapshot that already holds the old pointer
  // keeps seeing the old ranges.
  options_.Hooks.HookRanges = std::make_shared<const std::vector<THookRange>>(std::move(sorted));
}

const AVFormatContext* TCustomFFmpeg::InputFile(int Index) const {
  // The bound is the count of opened inputs, not MAX_FILES. Any slot past the count yields null,
  // and the returned pointer does not transfer ownership.
  if (Index < 0 || Index >= options_.Input.InputFileCount) return nullptr;
  return options_.Input.InputFiles[Index].get();
}

const AVFormatContext* TCustomFFmpeg::OutputFile(int Index) const {
  if (Index < 0 || Index >= options_.Output.OutputFileCount) return nullptr;
  return options_.Output.OutputFiles[Index].get();
}

const std::vector<TOutputStreamCodec>& TCustomFFmpeg::OutputCodecs(int Index) const {
  // A function-local static, so an out-of-range index still gets a reference that stays valid.
  static const std::vector<TOutputStreamCodec> none;
  if (Index < 0 || Index >= options_.Output.OutputFileCount) return none;
  return options_.Output.OutputCodecs[Index];
}

void TCustomFFmpeg::MakeOptionHolders() {
  if (!CodecLibrariesLoaded()) return;
  // A context without a codec gets the defaults of every option; the media
  // type tells later readers which kind of stream the holder serves.
  static constexpr AVMediaType kTypes[MEDIA_TYPE_COUNT] = {AVMEDIA_TYPE_VIDEO, AVMEDIA_TYPE_AUDIO, AVMEDIA_TYPE_DATA,
                                                           AVMEDIA_TYPE_SUBTITLE, AVMEDIA_TYPE_ATTACHMENT};
  for (int type = 0; type < MEDIA_TYPE_COUNT; ++type) {
    // A holder whose allocation fails stays null and gets no media type.
    options_.Holders.CodecOptionHolders[type].reset(ff::avcodec_alloc_context3(nullptr));
    if (options_.Holders.CodecOptionHolders[type]) options_.Holders.CodecOptionHolders[type]->codec_type = kTypes[type];
  }
  options_.Holders.FormatOptionHolder.reset(ff::avformat_alloc_context());
  // A minimal 16x16 YUV420P-to-YUV420P scaler whose only use is to carry SwsFlags and later scaler
  // option values.
  options_.Holders.ScalerOptionContext.reset(ff::sws_getContext(16, 16, AV_PIX_FMT_YUV420P, 16, 16, AV_PIX_FMT_YUV420P,
                                                                options_.Video.SwsFlags, nullptr, nullptr, nullptr));
}

void TCustomFFmpeg::FreeOptionHolders() {
  for (auto& holder : options_.Holders.CodecOptionHolders) holder.reset();
  options_.Holders.FormatOptionHolder.reset();
  options_.Holders.ScalerOptionContext.reset();
}

void TCustomFFmpeg::CloseFiles() {
  // Outputs first (reverse order of acquisition); an output that stayed empty
  // is deleted so that a failed task leaves no 0-byte file behind.
  for (int i = 0; i < MAX_FILES; ++i) {
    // All MAX_FILES slots are scanned rather than OutputFileCount, so no slot that holds a context
    // is missed.
    if (!options_.Output.OutputFiles[i]) continue;
    const bool writesFile =
        options_.Output.OutputFiles[i]->oformat && !(options_.Output.OutputFiles[i]->oformat->flags & AVFMT_NOFILE);
    // The url is copied before the reset because it belongs to the context being freed.
    const std::string path = options_.Output.OutputFiles[i]->url ? options_.Output.OutputFiles[i]->url : "";
    options_.Output.OutputCodecs[i].clear();
    options_.Output.OutputPrivateOptions[i] = {};
    options_.Output.OutputFiles[i].reset();
    std::error_code error;
    // The error_code overloads report failures instead of throwing. The !error check keeps a
    // failed file_size call from being mistaken for a size.
    if (writesFile && !path.empty() && std::filesystem::is_regular_file(path, error) &&
        std::filesystem::file_size(path, error) == 0 && !error)
      std::filesystem::remove(path, error);
  }
  options_.Output.OutputFileCount = 0;
  // Decoder contexts are cleared before the input format contexts they came from are released.
  for (auto& codecs : options_.Input.InputCodecs) codecs.clear();
  for (auto& input : options_.Input.InputFiles) input.reset();
  options_.Input.InputFileCount = 0;
}

}  // namespace vx
