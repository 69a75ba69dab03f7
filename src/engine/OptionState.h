// The engine's option state: the current values that options change one after
// the other and that the next input file opened or output file set up
// consumes, as on a command line. A fresh TOptionState holds every default.
//
// The state is grouped by the part of a conversion that consumes it: the
// inputs, the outputs and their muxing, video, audio, subtitles, the frame
// hooks, the run's limits and reports, and the option holders. The engine
// keeps it private; only its setters and option table write it, and a run
// reads it once, as a snapshot (RunSettings.h).
//
// Ownership: the state owns its open input and output format contexts, their
// codec contexts and the option holders (library contexts that only carry
// user option values). Texts are std::string; an empty text means "none".
//
// Threads: written on the user-interface thread while a task is built, read
// by that task's worker thread once it runs; never both at once, no lock.
#pragma once

#include <array>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "binding/FFmpegPtr.h"
#include "engine/HookRange.h"
#include "engine/MediaFiles.h"

namespace vx {

inline constexpr int MAX_FILES = 20;
inline constexpr int MAX_STREAMS = 20;
inline constexpr int MAX_STREAM_MAPS = 20;
inline constexpr int MAX_META_DATA_MAPS = 20;

// Media types as the option holders and frame limits are indexed.
inline constexpr int MEDIA_TYPE_COUNT = 5;  // video, audio, data, subtitle, attachment

// "No time stamp" in the engine's 64-bit microsecond clock.
inline constexpr int64_t NO_TIMESTAMP = std::numeric_limits<int64_t>::min();

// A plain format context that carries options only (no format, no file).
struct FormatContextFree {
  void operator()(AVFormatContext* p) const { ff::avformat_free_context(p); }
};
using FormatContextPtr = std::unique_ptr<AVFormatContext, FormatContextFree>;
using DictionaryPtr = std::unique_ptr<AVDictionary, DictionaryFree>;

// "map": which input stream feeds the next output stream, and the stream
// whose clock it follows.
struct TStreamMap {
  int FileIndex = 0;
  int StreamIndex = 0;
  int SyncFileIndex = 0;
  int SyncStreamIndex = 0;
};

// "map_meta_data": the input file whose metadata an output file takes.
struct TMetaDataMap {
  int OutFile = 0;
  int InFile = 0;
};

// Options of one encoder or muxer that only it knows (libx264's "crf", the
// mp4 muxer's "movflags"): name and value, in the order they were given.
// They reach the library in the dictionary of avcodec_open2 or
// avformat_write_header, which the generic option holders cannot carry.
using TPrivateOptions = std::vector<std::pair<std::string, std::string>>;

// The private options one output file took when it was set up: per media
// type of its encoders, and its muxer's.
struct TOutputPrivateOptions {
  std::array<TPrivateOptions, MEDIA_TYPE_COUNT> Encoders;  // by media type, as the holders
  TPrivateOptions Muxer;
};

// 64 quantiser coefficients in zigzag order.
using TQuantMatrix = std::array<uint16_t, 64>;

// What the next input file opened consumes, and the inputs opened so far.
struct TInputOptionState {
  std::array<InputContextPtr, MAX_FILES> InputFiles;
  // Per input file: a decoder context per stream.
  std::array<std::vector<TInputStreamCodec>, MAX_FILES> InputCodecs;
  std::array<int64_t, MAX_FILES> InputTsOffset{};
  std::array<std::array<double, MAX_STREAMS>, MAX_FILES> InputTsScale{};  // 0: no scaling
  int InputFileCount = 0;
  const AVInputFormat* InputFormat = nullptr;  // cleared after each file
  int64_t StartTime = 0;                       // µs; consumed by the next input
  int64_t InputTsOffsetOption = 0;             // µs
  int LoopInput = 0;
  int RateEmu = 0;
  int VideoChannel = 0;
  std::string VideoStandard;
  int ProgramId = 0;  // 0: all programs
  bool PgmyuvHack = false;
};

// The outputs set up so far, and what the next one takes: its format, its
// streams' sources, its muxing and its metadata.
struct TOutputOptionState {
  std::array<OutputContextPtr, MAX_FILES> OutputFiles;
  // Per output file: an encoder context per stream (parameters until the
  // transcode opens it), and the private options it took when set up.
  std::array<std::vector<TOutputStreamCodec>, MAX_FILES> OutputCodecs;
  std::array<TOutputPrivateOptions, MAX_FILES> OutputPrivateOptions;
  int OutputFileCount = 0;
  std::array<TStreamMap, MAX_STREAM_MAPS> StreamMaps{};
  int StreamMapCount = 0;
  std::array<TMetaDataMap, MAX_META_DATA_MAPS> MetaDataMaps{};
  int MetaDataMapCount = 0;
  // "copy_metadata": outputs without a metadata map take the first input's
  // global metadata under the texts the options set.
  int CopyMetadata = 0;
  const AVOutputFormat* OutputFormat = nullptr;  // cleared after each file
  float MuxPreload = 0.5f;                       // seconds
  float MuxMaxDelay = 0.7f;                      // seconds
  int LoopOutput = -1;
  int64_t RecordTimestamp = 0;  // seconds since 1970-01-01 UTC
  std::string Title;
  std::string Author;
  std::string Copyright;
  std::string Comment;
  std::string Genre;
  std::string Album;
  int Year = 0;
  int Track = 0;
  // "map_chapters": the next outputs take the inputs' chapters (OutputTracks.cpp).
  bool MapChapters = false;
  // Bitstream filter names per output file and stream, plus one pending chain
  // per media type. No option fills them yet.
  std::array<std::array<std::vector<std::string>, MAX_STREAMS>, MAX_FILES> BitstreamFilters;
  std::array<std::vector<std::string>, MEDIA_TYPE_COUNT> PendingBitstreamFilters;
};

struct TVideoOptionState {
  int FrameWidth = 0;
  int FrameHeight = 0;
  float FrameAspectRatio = 0;  // 0: unset
  int FramePixFmt = -1;        // AVPixelFormat; -1: none
  // "pix_fmts": the formats a new video stream may take; of those its
  // encoder supports, the nearest to FramePixFmt (the source's) is chosen.
  // Empty: FramePixFmt when the encoder supports it, else its first format.
  std::vector<AVPixelFormat> PixelFormatChoices;
  int PadTop = 0;
  int PadBottom = 0;
  int PadLeft = 0;
  int PadRight = 0;
  std::array<int, 3> PadColor{16, 128, 128};  // Y, U, V
  int CropTop = 0;
  int CropBottom = 0;
  int CropLeft = 0;
  int CropRight = 0;
  AVRational FrameRate{0, 0};  // 0/0: unset
  float VideoQScale = 0;       // 0: unset
  std::optional<TQuantMatrix> IntraMatrix;
  std::optional<TQuantMatrix> InterMatrix;
  std::string VideoRcOverride;
  int VideoDisable = 0;
  int VideoDiscard = 0;  // AVDiscard
  std::string VideoCodecName;
  uint32_t VideoCodecTag = 0;
  int VideoStreamCopy = 0;
  int SameQuality = 0;
  int Deinterlace = 0;
  // "auto_deinterlace": pictures the decoder flags as interlaced, or that
  // idet finds interlaced in a stream's first pictures, are deinterlaced
  // when the output is progressive.
  int AutoDeinterlace = 0;
  int TopFieldFirst = -1;
  int MeThreshold = 0;
  int IntraDcPrecision = 8;
  int IntraOnly = 0;
  int VideoSyncMethod = -1;
  int VideoGlobalHeader = 0;
  int SwsFlags = SWS_BICUBIC;
  int DoPsnr = 0;
  int Pass = 0;  // 0, 1 or 2
  std::string PassLogFile;
  // Statistics of the encoded pictures: the quantiser histogram of the
  // reports ("qphist") and the statistics file ("vstats").
  int QpHistogram = 0;
  std::string VStatsFileName;
};

struct TAudioOptionState {
  int AudioSampleRate = 44100;  // Hz
  float AudioQScale = -99999;   // -99999: unset
  int AudioDisable = 0;
  int AudioChannels = 2;
  std::string AudioCodecName;
  uint32_t AudioCodecTag = 0;
  std::string AudioLanguage;
  int AudioStreamCopy = 0;
  int AudioSyncMethod = 0;
  float AudioDriftThreshold = 0.1f;  // seconds
  int AudioVolume = 256;             // 256: unchanged
  std::string AudioFilter;           // "af": libavfilter chain for encoded audio (AudioFilters.h)
  // "map_all_audio": the next outputs take every audio track of the inputs
  // (OutputTracks.cpp); stream maps ("map") take precedence.
  bool MapAllAudio = false;
  // How many inputs were open when SetAudioChannels / SetAudioSampleRate
  // ("ac", "ar") last set the channels / the rate; -1: never. Equal to
  // InputFileCount: asked for since the last input opened (opening an input
  // sets both from its audio). With "map_all_audio", tracks whose channels
  // or rate were not asked for keep their own.
  int AudioChannelsSetAt = -1;
  int AudioSampleRateSetAt = -1;
};

struct TSubtitleOptionState {
  int SubtitleDisable = 0;
  std::string SubtitleCodecName;
  std::string SubtitleLanguage;
  int SubtitleStreamCopy = 0;
  // "map_subtitles": the next outputs take every subtitle stream the
  // container can hold (OutputTracks.cpp); stream maps take precedence.
  bool MapSubtitles = false;
};

struct THookOptionState {
  bool UsingVHook = false;  // a frame hook plug-in was added ("vhook")
  // The input times in which the plug-ins run (SetHookRanges), sorted by
  // end. Stored once: never changed in place, so a run's snapshot shares it.
  std::shared_ptr<const std::vector<THookRange>> HookRanges = std::make_shared<const std::vector<THookRange>>();
};

// The limits of a run, its clock and what it reports.
struct TLimitOptionState {
  // Frame limits per media type: video, audio, data, subtitle.
  std::array<int, 4> MaxFrames{0x7FFFFFFF, 0x7FFFFFFF, 0x7FFFFFFF, 0x7FFFFFFF};
  int64_t RecordingTime = std::numeric_limits<int64_t>::max();  // µs; max: no limit
  int64_t LimitFileSize = 0;                                    // bytes; 0: none
  bool InputSync = false;
  int Shortest = 0;
  bool CopyTs = false;
  float DtsDeltaThreshold = 10.0f;  // seconds
  int HexDump = 0;
  int PacketDump = 0;
  int Verbosity = 1;       // library log level
  int TotalDuration = -1;  // milliseconds; -1: none yet
};

// The option holders and the private options of encoders and muxers.
struct THolderOptionState {
  // Canonical names of the options stored in the holders, in order of setting.
  std::vector<std::string> OptionNames;
  // Codec option holders by media type: video 0, audio 1, data 2, subtitle 3,
  // attachment 4. Null until the libraries are loaded and the state reset.
  std::array<AVCodecContextPtr, MEDIA_TYPE_COUNT> CodecOptionHolders;
  FormatContextPtr FormatOptionHolder;
  SwsContextPtr ScalerOptionContext;
  // Private options ("vopt", "aopt", "sopt", "muxopt") for every output set
  // up after them: each new output file copies them (OutputPrivateOptions).
  // Indexed by media type like the holders; not consumed by a stream, so
  // every stream of a kind gets them.
  std::array<TPrivateOptions, MEDIA_TYPE_COUNT> EncoderPrivateOptions;
  TPrivateOptions MuxerPrivateOptions;
};

struct TOptionState {
  TInputOptionState Input;
  TOutputOptionState Output;
  TVideoOptionState Video;
  TAudioOptionState Audio;
  TSubtitleOptionState Subtitle;
  THookOptionState Hooks;
  TLimitOptionState Limits;
  THolderOptionState Holders;
  std::string ErrorText;  // the last set-up failure
};

}  // namespace vx
