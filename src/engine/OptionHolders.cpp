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

TCustomFFmpeg::TCustomFFmpeg() { ResetOptions(); }

TCustomFFmpeg::~TCustomFFmpeg() {
  ShutdownRun();
  CloseOpenCodecs();
  ReleaseResources();
}

void TCustomFFmpeg::PrepareTask() {
  if (!CodecLibrariesLoaded()) return;
  ReleaseResources();
  ResetOptions();
  ResetRunState();
  TotalDuration = -1;
}

void TCustomFFmpeg::ResetOptions() {
  FreeOptionHolders();
  CloseFiles();
  HookChain.Empty();
  static_cast<TOptionState&>(*this) = TOptionState{};
  static_cast<TRunCounters&>(*this) = TRunCounters{};
  HookTimeRanges.clear();
  MakeOptionHolders();
}

void TCustomFFmpeg::ReleaseResources() {
  if (!CodecLibrariesLoaded()) return;
  FreeOptionHolders();
  CloseFiles();
  IntraMatrix.reset();
  InterMatrix.reset();
  VideoCodecName.clear();
  AudioCodecName.clear();
  SubtitleCodecName.clear();
  VideoRcOverride.clear();
  VideoStandard.clear();
  AudioLanguage.clear();
  SubtitleLanguage.clear();
  VStatsFileName.clear();
  OptionNames.clear();
  HookChain.Empty();
}

void TCustomFFmpeg::SetHookRanges(const std::vector<THookRange>& Ranges) {
  HookTimeRanges = Ranges;
  std::stable_sort(HookTimeRanges.begin(), HookTimeRanges.end(),
                   [](const THookRange& a, const THookRange& b) { return a.End < b.End; });
}

void TCustomFFmpeg::MakeOptionHolders() {
  if (!CodecLibrariesLoaded()) return;
  // A context without a codec gets the defaults of every option; the media
  // type tells later readers which kind of stream the holder serves.
  static constexpr AVMediaType kTypes[MEDIA_TYPE_COUNT] = {AVMEDIA_TYPE_VIDEO, AVMEDIA_TYPE_AUDIO, AVMEDIA_TYPE_DATA,
                                                           AVMEDIA_TYPE_SUBTITLE, AVMEDIA_TYPE_ATTACHMENT};
  for (int type = 0; type < MEDIA_TYPE_COUNT; ++type) {
    CodecOptionHolders[type].reset(ff::avcodec_alloc_context3(nullptr));
    if (CodecOptionHolders[type]) CodecOptionHolders[type]->codec_type = kTypes[type];
  }
  FormatOptionHolder.reset(ff::avformat_alloc_context());
  ScalerOptionContext.reset(
      ff::sws_getContext(16, 16, AV_PIX_FMT_YUV420P, 16, 16, AV_PIX_FMT_YUV420P, SwsFlags, nullptr, nullptr, nullptr));
}

void TCustomFFmpeg::FreeOptionHolders() {
  for (auto& holder : CodecOptionHolders) holder.reset();
  FormatOptionHolder.reset();
  ScalerOptionContext.reset();
}

void TCustomFFmpeg::CloseFiles() {
  // Outputs first (reverse order of acquisition); an output that stayed empty
  // is deleted so that a failed task leaves no 0-byte file behind.
  for (int i = 0; i < MAX_FILES; ++i) {
    if (!OutputFiles[i]) continue;
    const bool writesFile = OutputFiles[i]->oformat && !(OutputFiles[i]->oformat->flags & AVFMT_NOFILE);
    const std::string path = OutputFiles[i]->url ? OutputFiles[i]->url : "";
    OutputCodecs[i].clear();
    OutputPrivateOptions[i] = {};
    OutputFiles[i].reset();
    std::error_code error;
    if (writesFile && !path.empty() && std::filesystem::is_regular_file(path, error) &&
        std::filesystem::file_size(path, error) == 0 && !error)
      std::filesystem::remove(path, error);
  }
  OutputFileCount = 0;
  for (auto& codecs : InputCodecs) codecs.clear();
  for (auto& input : InputFiles) input.reset();
  InputFileCount = 0;
}

}  // namespace vx
