// The records with which the front end hands per-input and per-output
// settings to the conversion component. Plain data: the window and the
// profile builder fill them on the GUI thread, the component copies them into
// each task.
//
// Numeric fields use -1 (or another value named in the field's comment) for
// "not set": the component applies a field to the engine only when its value
// says so, and the comment beside each field gives that rule and the engine
// option it feeds. Texts are applied when non-empty unless noted otherwise.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace vx {

struct TInputOptions {
  std::string FileName;         // informational; filled with the input path when empty
  std::string ForceFormat;      // input format by name
  std::int32_t StartTime = -1;  // milliseconds; applied when > 0 ("ss")
  std::int32_t ProgramID = -1;  // applied when >= 0 ("programid")
  std::string ExtOptions;       // name=value lines handed to the option parser
};

// Size of the zero-terminated metadata texts of TOutputOptions.
inline constexpr std::size_t MetadataTextSize = 512;
inline constexpr std::size_t GenreTextSize = 32;

struct TOutputOptions {
  std::string FileName;                     // informational; filled with the output path when empty
  std::string ForceFormat;                  // output format by name
  std::int32_t PacketSize = -1;             // > 0: "packetsize"
  std::int32_t MuxRate = -1;                // > 0: "muxrate"
  float MuxDelay = -1.0f;                   // seconds; > 0: "muxdelay"
  float MuxPreload = -1.0f;                 // seconds; > 0: "muxpreload"
  std::string AudioCodec;                   // "acodec"; "copy" selects stream copy
  bool AudioDisable = false;                // true: "an"
  std::int32_t AudioVolume = -1;            // >= 0: "vol"
  std::int32_t AudioChannels = -1;          // > 0: "ac"
  std::int32_t AudioSampleRate = -1;        // Hz; > 0: "ar"
  std::int32_t AudioBitrate = -1;           // bits per second; > 0: "ab"
  std::int32_t AudioBitrateTolerance = -1;  // > 0: "abt"
  std::string AudioLanguage;                // always applied: "alang"
  std::int32_t AudioSync = 0;               // always applied: "async"
  std::string AudioTag;                     // 4 characters: "atag"
  std::string VideoCodec;                   // "vcodec"; "copy" selects stream copy
  bool VideoDisable = false;                // true: "vn"
  std::string FrameRate;                    // "r", e.g. "25" or "30000/1001"
  std::string FrameSize;                    // "s", e.g. "320x240"
  std::string AspectRatio;                  // "aspect", e.g. "4:3" or "1.3333"
  std::int32_t CropTop = -1;                // >= 0: "croptop"
  std::int32_t CropBottom = -1;             // >= 0: "cropbottom"
  std::int32_t CropLeft = -1;               // >= 0: "cropleft"
  std::int32_t CropRight = -1;              // >= 0: "cropright"
  std::int32_t PadTop = -1;                 // >= 0: "padtop"
  std::int32_t PadBottom = -1;              // >= 0: "padbottom"
  std::int32_t PadLeft = -1;                // >= 0: "padleft"
  std::int32_t PadRight = -1;               // >= 0: "padright"
  std::int32_t PadColor = 0;                // always applied: "padcolor"; red in the low byte
  std::int32_t GOPSize = -1;                // > 0: "gop"
  std::int32_t VideoBitrate = -1;           // bits per second; > 0: "vb"
  std::int32_t VideoMaxRate = -1;           // > 0: "maxrate"
  std::int32_t VideoMinRate = -1;           // > 0: "minrate"
  std::int32_t VideoBitrateTolerance = -1;  // > 0: "bt"
  std::int32_t VideoBufSize = -1;           // > 0: "bufsize"
  std::int32_t VideoSync = -1;              // always applied: "vsync"
  std::string VideoTag;                     // 4 characters: "vtag"
  bool SubtitleDisable = false;             // true: "sn"
  std::string SubtitleLanguage;             // always applied: "slang"
  bool CopyTimestamps = false;              // always applied: "copyts"
  std::int32_t RecordingTime = -1;          // milliseconds; > 0: "t"
  // Days since 30 Dec 1899, local time; 0 means "now", negative leaves
  // "timestamp" unset.
  double Timestamp = -1.0;
  std::int32_t Year = -1;   // > 0: metadata year
  std::int32_t Track = -1;  // > 0: metadata track number
  // Metadata texts: zero-terminated; applied up to the first zero byte when
  // non-empty. Write them with SetMetadataText so they stay terminated.
  char Title[MetadataTextSize] = {};
  char Author[MetadataTextSize] = {};
  char Copyright[MetadataTextSize] = {};
  char Comment[MetadataTextSize] = {};
  char Album[MetadataTextSize] = {};
  char Genre[GenreTextSize] = {};
  std::int32_t Target = 0;          // 1 "vcd", 2 "svcd", 3 "dvd"; 0 none
  std::int32_t TargetNorm = 0;      // with Target: 0 "auto", 1 "pal", 2 "ntsc", else "auto"
  std::int32_t TargetRateNorm = 1;  // with Target: 1 "pal", else "ntsc"
  bool CustomHook = false;          // route each decoded frame to OnCustomHook
  bool BeforeHook = false;          // with CustomHook false: ask OnBeforeHook per frame
  std::string HookRanges;           // with both hooks off: "start-end,..." in milliseconds
  // Threads of each of the task's codecs: 0 sizes them to the machine, 1
  // runs every codec on the task's own thread; always applied.
  std::int32_t CodecThreads = 0;
  // What the source has that the output keeps, always applied: its global
  // metadata (recording date, device, place) under the texts above
  // ("copy_metadata"); its modification time, given to the output file once
  // complete; and progressive pictures made from an interlaced source when
  // the output codes none ("auto_deinterlace").
  bool KeepMetadata = true;
  bool KeepDates = true;
  bool AutoDeinterlace = true;
  // Loudness normalisation: the integrated loudness (LUFS) every encoded
  // sound is brought to; 0: off. Not an engine option: the component
  // measures the source on the task's thread before the run and gives the
  // engine the filter ("af") for that source, and logs the loudness of the
  // source and of the output. Copied sound cannot be normalised.
  double Loudness = 0;
  std::string ExtOptions;  // name=value lines handed to the option parser
};

// Copies text into a metadata field, cut to fit so that the field always
// keeps its terminating zero; the rest of the field is zeroed.
template <std::size_t N>
void SetMetadataText(char (&field)[N], std::string_view text) {
  static_assert(N > 0);
  const std::size_t length = std::min(text.size(), N - 1);
  std::memset(field, 0, N);
  if (length > 0) std::memcpy(field, text.data(), length);
}

// The text of a metadata field up to its first zero byte (the whole field
// when a caller filled it without one).
template <std::size_t N>
std::string_view MetadataText(const char (&field)[N]) {
  const char* end = std::find(field, field + N, '\0');
  return std::string_view(field, static_cast<std::size_t>(end - field));
}

}  // namespace vx
