// The run's view of the option state: a snapshot taken once when the run
// starts (TCustomFFmpeg::TakeRunSettings), grouped by the stage that reads
// it, so that each stage is handed its own group. The snapshot holds values
// only (the hook ranges are shared, never-changed data): it is const all
// the way down, and nothing a stage does changes it.
// Values that a stage derives during set-up, or changes while the packet
// loop runs, live in that stage's own state.
//
// The open files and codec contexts are not settings: the run works on them
// through TRunMedia, which the option state lends for the run.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "binding/FFmpegHeaders.h"
#include "engine/EngineLogLevels.h"
#include "engine/HookRange.h"
#include "engine/MediaFiles.h"
#include "engine/OptionState.h"

namespace vx {

// Pixels taken off, or added on, each side of a picture.
struct TPictureBorders {
  int Top = 0, Bottom = 0, Left = 0, Right = 0;
  int Width() const { return Left + Right; }
  int Height() const { return Top + Bottom; }
  bool Any() const { return Top + Bottom + Left + Right != 0; }
};

// One input file as the run reads it.
struct TRunInput {
  std::vector<bool> RateEmu;  // per stream
  int64_t TsOffset = 0;       // µs, as input opening computed it
  std::array<double, MAX_STREAMS> TsScale{};
  int64_t Duration = AV_NOPTS_VALUE;  // µs, as the file told when it opened; AV_NOPTS_VALUE: unknown
};

// One output file as it was set up.
struct TRunOutput {
  std::vector<bool> StreamCopy;          // per stream
  std::vector<TStreamSource> Sources;    // per stream: the input stream it was made for, if any
  TOutputPrivateOptions PrivateOptions;  // given to avcodec_open2 / avformat_write_header
};

// The outputs: where their streams come from, their metadata and their
// encoders' two-pass files (stream mapping, codec set-up).
struct TOutputSettings {
  std::vector<TRunOutput> Files;
  std::vector<TStreamMap> StreamMaps;
  std::vector<TMetaDataMap> MetaDataMaps;
  bool CopyMetadata = false;  // outputs without a map take the first input's metadata
  int ProgramId = 0;
  std::string PassLogFile;
};

// The video path: crop, scale, pad, frame-rate synchronisation, the
// deinterlacer and what the encoder is handed with each picture.
struct TVideoSettings {
  TPictureBorders Crop;
  TPictureBorders Pad;
  std::array<int, 3> PadColor{};
  int SwsFlags = 0;  // the scaler holder's "sws_flags"
  int VideoSyncMethod = 0;
  int TopFieldFirst = -1;
  bool InterlacedEncoding = false;  // the video holder asks for interlaced DCT or ME
  bool SameQuality = false;
  int MeThreshold = 0;
  bool Deinterlace = false;
  bool AutoDeinterlace = false;  // deinterlace what is flagged or found interlaced
};

// The audio path: volume and synchronisation.
struct TAudioSettings {
  int AudioVolume = 256;
  int AudioSyncMethod = 0;
  float AudioDriftThreshold = 0;  // seconds
  std::string AudioFilter;        // "af": a filter chain for every encoded audio stream
};

// The frame hooks.
struct THookSettings {
  bool UsingVHook = false;
  // Sorted by End; shared with the option state, which never changes a list
  // in place.
  std::shared_ptr<const std::vector<THookRange>> HookRanges = std::make_shared<const std::vector<THookRange>>();
};

// The packet loop: the clock and where the run ends.
struct TLimitSettings {
  std::array<int, 4> MaxFrames{};  // video, audio, data, subtitle
  int64_t RecordingTime = 0;       // µs
  int64_t StartTime = 0;           // µs
  int64_t LimitFileSize = 0;       // bytes; 0: none
  bool InputSync = false;
  bool Shortest = false;
  bool CopyTs = false;
  float DtsDeltaThreshold = 0;  // seconds
};

// Progress reports, statistics and packet dumps.
struct TReportSettings {
  std::string VStatsFileName;
  bool QpHistogram = false;
  int TotalDuration = -1;  // ms
  int HexDump = 0;
  bool PacketDump = false;
};

struct TRunSettings {
  std::vector<TRunInput> Inputs;  // per input file
  TOutputSettings Output;
  TVideoSettings Video;
  TAudioSettings Audio;
  THookSettings Hooks;
  TLimitSettings Limits;
  TReportSettings Report;
  // Common to every stage: the detail of the engine's log lines, and the
  // threads each decoder and encoder may use (0 sizes them to the machine,
  // 1 keeps every codec on the task's own thread).
  int Verbosity = 0;
  int CodecThreads = 1;
};

// The open files and codec contexts of a run. The option state owns them
// and keeps them beyond the run (the codecs a failed run left open are
// closed before their contexts go); the run borrows them: it reads, writes,
// opens and closes them, but never frees or replaces one.
struct TRunMedia {
  struct TInput {
    AVFormatContext* File = nullptr;
    std::vector<AVCodecContext*> Decoders;  // per stream
  };
  struct TOutput {
    AVFormatContext* File = nullptr;
    std::vector<AVCodecContext*> Encoders;  // per stream
  };
  std::vector<TInput> Inputs;
  std::vector<TOutput> Outputs;
};

}  // namespace vx
