// The media probe: opens a media file with the demuxing library, reads its
// stream parameters and hands back file-level and video-stream details
// without decoding anything.
//
// Thread: one probe is used by one thread at a time (the GUI thread in the
// program). Its diagnostics go to the library log (ComponentRegistry.h) and
// reach every component's OnLog with no task.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "binding/FFmpegPtr.h"

namespace vx {

// Size of the zero-terminated texts of the info records.
inline constexpr std::size_t ProbeTextSize = 512;
inline constexpr std::size_t ProbeGenreSize = 32;
inline constexpr std::size_t ProbeLanguageSize = 4;
inline constexpr std::size_t ProbeCodecNameSize = 32;

// File-level details. With no file open every number is -1 and every text
// empty (all zero bytes).
struct TAVFileInfo {
  std::int64_t StartTime = -1;  // microseconds; AV_NOPTS_VALUE when unknown
  std::int64_t Duration = -1;   // microseconds; AV_NOPTS_VALUE when unknown
  std::int32_t BitRate = -1;    // bits per second, 0 when unknown
  std::int64_t Timestamp = -1;  // creation time, seconds since 1970 UTC; 0 when the file has none
  std::array<char, ProbeTextSize> Title{};
  std::array<char, ProbeTextSize> Author{};
  std::array<char, ProbeTextSize> Copyright{};
  std::array<char, ProbeTextSize> Comment{};
  std::array<char, ProbeTextSize> Album{};
  std::int32_t Year = -1;   // 0 when the file has none
  std::int32_t Track = -1;  // 0 when the file has none
  std::array<char, ProbeGenreSize> Genre{};
};

// Details of one video stream. Reset values: texts empty, numbers -1.
struct TAVVideoInfo {
  std::array<char, ProbeLanguageSize> Language{};
  std::array<char, ProbeCodecNameSize> CodecName{};
  std::int64_t StartTime = -1;    // stream time base; AV_NOPTS_VALUE when unknown
  std::int64_t StartTimeUS = -1;  // microseconds; -1 when unknown
  std::int64_t Duration = -1;     // stream time base; AV_NOPTS_VALUE when unknown
  std::int64_t DurationUS = -1;   // microseconds; -1 when unknown
  std::int32_t BitRate = -1;
  std::int32_t Height = -1;
  std::int32_t Width = -1;
  // Width x sample aspect / Height. Unknown sample aspect counts as square
  // pixels; -1 when the height is unknown.
  float DisplayAspect = -1.0f;
  std::int32_t PixelFormat = -1;  // AVPixelFormat
  // The stream's real frame rate as the library judges it (its base rate,
  // the average rate where the base rate is implausible).
  std::int32_t FrameRateNum = -1;
  std::int32_t FrameRateDen = -1;
};

class TAVProbe {
 public:
  TAVProbe() = default;
  TAVProbe(const TAVProbe&) = delete;
  TAVProbe& operator=(const TAVProbe&) = delete;

  // Throws std::runtime_error naming the first codec library that is not
  // loaded ("LibAVCodec not loaded." ...).
  static void CheckLibraries();

  // Closes the previous file, then opens fileName (format forced by name
  // when formatName is not empty) and reads its stream parameters. False
  // with LastError set and nothing open on a bad file or format name; only
  // missing libraries throw.
  bool LoadFile(const std::string& fileName, const std::string& formatName = {});
  void CloseFile();

  // Never fail: without a file (or a suitable stream) the record keeps its
  // reset values and a line goes to the library log.
  void GetFileInfo(TAVFileInfo& info) const;
  // The video stream a conversion takes (see GetVideoStreamInfo with -1).
  void GetVideoInfo(TAVVideoInfo& info) const { GetVideoStreamInfo(-1, info); }
  void GetVideoStreamInfo(int index, TAVVideoInfo& info) const;

  bool FileLoaded() const { return static_cast<bool>(context_); }
  // Message of the last failed LoadFile; a later success keeps it.
  const std::string& LastError() const { return lastError_; }
  const std::string& FormatName() const { return formatName_; }
  // All -1 while no file is open.
  int StreamCount() const { return streamCount_; }
  int ProgramCount() const { return programCount_; }
  int AudioStreamCount() const { return audioStreamCount_; }
  int VideoStreamCount() const { return videoStreamCount_; }
  int SubtitleStreamCount() const { return subtitleStreamCount_; }
  // Index of the first stream of the kind, -1 when there is none (or no file).
  int FirstAudioStream() const { return firstAudioStream_; }
  int FirstVideoStream() const { return firstVideoStream_; }
  int FirstSubtitleStream() const { return firstSubtitleStream_; }
  // The codec name of the first audio stream ("aac"); empty when there is
  // none (or no file).
  std::string AudioCodecName() const;

 private:
  void CountStreams();
  void ResetCounts();

  InputContextPtr context_;
  std::string lastError_;
  std::string formatName_;
  int streamCount_ = -1;
  int programCount_ = -1;
  int audioStreamCount_ = -1;
  int videoStreamCount_ = -1;
  int subtitleStreamCount_ = -1;
  int firstAudioStream_ = -1;
  int firstVideoStream_ = -1;
  int firstSubtitleStream_ = -1;
};

// The probe's text for a failed open of fileName with the library's error
// code ("%s: no such file or directory" ...).
std::string ProbeOpenErrorText(int code, const std::string& fileName);

}  // namespace vx
