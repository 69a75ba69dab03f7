// The run's view of the option state: a snapshot taken once when the run
// starts (TCustomFFmpeg::TakeRunSettings). Every stage of the run reads its
// options from here and nowhere else; none writes them. Values that a stage
// derives during set-up, or changes while the packet loop runs, live in that
// stage's own state.
//
// The snapshot copies plain values; the open files and codec contexts stay
// owned by the option state and are only pointed to (they outlive the run).
#pragma once

#include <array>
#include <cstdint>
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

struct TRunInput {
  AVFormatContext* File = nullptr;
  std::vector<AVCodecContext*> Decoders;  // per stream
  std::vector<bool> RateEmu;              // per stream
  int64_t TsOffset = 0;                   // µs, as input opening computed it
  std::array<double, MAX_STREAMS> TsScale{};
};

struct TRunOutput {
  AVFormatContext* File = nullptr;
  std::vector<AVCodecContext*> Encoders;  // per stream
  std::vector<bool> StreamCopy;           // per stream
  std::vector<TStreamSource> Sources;     // per stream: the input stream it was made for, if any
  TOutputPrivateOptions PrivateOptions;   // given to avcodec_open2 / avformat_write_header
};

struct TRunSettings {
  std::vector<TRunInput> Inputs;
  std::vector<TRunOutput> Outputs;
  std::vector<TStreamMap> StreamMaps;
  std::vector<TMetaDataMap> MetaDataMaps;
  bool CopyMetadata = false;  // outputs without a map take the first input's metadata
  int ProgramId = 0;
  // Threads each decoder and encoder may use: 0 sizes them to the machine,
  // 1 keeps every codec on the task's own thread.
  int CodecThreads = 1;

  // Limits and the clock.
  std::array<int, 4> MaxFrames{};  // video, audio, data, subtitle
  int64_t RecordingTime = 0;       // µs
  int64_t StartTime = 0;           // µs
  int64_t LimitFileSize = 0;       // bytes; 0: none
  bool InputSync = false;
  bool Shortest = false;
  bool CopyTs = false;
  float DtsDeltaThreshold = 0;  // seconds
  int HexDump = 0;
  bool PacketDump = false;

  // Video.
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

  // Audio.
  int AudioVolume = 256;
  int AudioSyncMethod = 0;
  float AudioDriftThreshold = 0;  // seconds
  std::string AudioFilter;        // "af": a filter chain for every encoded audio stream

  // Hooks.
  bool UsingVHook = false;
  std::vector<THookRange> HookRanges;  // sorted by End

  // Statistics and reports.
  std::string PassLogFile;
  std::string VStatsFileName;
  bool QpHistogram = false;
  int Verbosity = 0;
  int TotalDuration = -1;  // ms
};

}  // namespace vx
