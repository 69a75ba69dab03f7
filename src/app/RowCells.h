// The texts of the file list's cells (the volume slider's steps are in
// profiles/BatchRules.h, shared with the batch tool): plain
// functions of their arguments, shared by the window and its tests.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "app/ConversionService.h"
#include "profiles/BatchRules.h"

namespace vx {

// The list's columns, in display order.
enum TListColumn {
  colFileName,
  colVideoSize,
  colFrameRate,
  colDuration,
  colOutput,
  colProgress,
  colFrames,
  ListColumnCount,
};

// The item data of the Video Size cell that holds the picture's shape as
// shown (a double; absent when the probe knows none).
inline constexpr int DisplayAspectRole = 0x0100 + 2;  // Qt::UserRole + 2

// Beyond the described columns: each file's codecs, hidden until the user
// shows it.
inline constexpr int colCodecs = ListColumnCount;

// hours, separator, minutes, separator, seconds; each at least two digits
// ("01:02:05"; 100 hours give "100:00:00"). A negative duration gives a text
// with "-".
std::string FormatDuration(std::string_view separator, std::int64_t seconds);

// The cells of a probed file: " " stands for a value the file does not have.
struct TDetailCells {
  std::string VideoSize;  // "320x240"
  std::string FrameRate;  // "25", "29.97"
  std::string Duration;   // "00:01:30" or "Unknown"
};

TDetailCells DetailCells(const TMediaDetails& details);

// Frames per second rounded to two decimals in the shortest form ("25",
// "29.97", "12.5"); " " when the rate is not a positive fraction.
std::string FrameRateText(std::int32_t numerator, std::int32_t denominator);

// The percent of a progress report: current * 100 / total, in 64 bits so
// long outputs do not overflow; 0 when the total is unknown (0 or less) or
// the current time is negative. Not capped: the cell caps at 100.
std::int64_t ProgressPercent(std::int32_t currentDuration_ms, std::int32_t totalDuration_ms);

// The Progress cell for a percent: capped at 100, followed by "%".
std::string ProgressCellText(std::int64_t percent);

// The Frames cell: the number, or " " for -1 (no video).
std::string FramesCellText(std::int32_t frameNumber);

// A size for people, in units of 1024 with one decimal: "512 bytes",
// "2.0 KB", "11.6 MB", "1.5 GB".
std::string SizeText(std::int64_t bytes);

// A duration in microseconds as seconds with two decimals ("2.74 s"), for
// the Duration cell's tooltip; empty when unknown (negative).
std::string ExactDurationText(std::int64_t duration_us);

// The optional codecs cell: the video and the audio codec in capitals,
// joined by " / " ("HEVC / AAC"); either alone when the other is missing.
std::string CodecsCellText(const TMediaDetails& details);

// How a batch ended, the states with rows only: "3 Done, 1 Fail"; empty
// when no row ended.
std::string BatchOutcomeText(int done, int failed, int aborted);

}  // namespace vx
