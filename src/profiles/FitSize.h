// Results a row can promise instead of a quality level: a file that fits a
// size ("Fit to 25 MB"), or pictures that keep a given likeness to the
// source ("Match SSIM 0.98"). This file holds the planning only, plain
// arithmetic on sizes, lengths and rates; the passes that carry a plan out
// are driven by the component's row goal run (component/RowGoalRun.h).
//
// Sizes are decimal megabytes (1 MB = 1,000,000 bytes): a file that fits
// 8,000,000 bytes also fits a limit that counts 8 MB as 8 MiB.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vx {

enum TGoalKind {
  gkNone,       // the video quality list decides
  gkFitSize,    // the output fits SizeMB
  gkMatchSsim,  // the cheapest constant quality whose pictures reach Ssim
};

struct TRowGoal {
  TGoalKind Kind = gkNone;
  double SizeMB = 0;  // gkFitSize: decimal megabytes, > 0
  double Ssim = 0;    // gkMatchSsim: the likeness to reach, 0 < Ssim < 1
};

// ---- the choice beside the setting lists ------------------------------------

// The sizes a goal may ask for, and the likeness: above MatchSsimLowest and
// below 1.
inline constexpr double FitSizeSmallest_MB = 0.1, FitSizeLargest_MB = 1e6;
inline constexpr double MatchSsimLowest = 0.5;

inline constexpr std::string_view GoalOffText = "Size as set";
inline constexpr std::string_view GoalTypedSizeText = "Fit to a size typed in...";
inline constexpr std::string_view MatchSsimText = "Match SSIM 0.98";
// The items in list order: off, the common upload limits, the typed size,
// the likeness target.
std::vector<std::string> GoalChoiceTexts();
// "Fit to 8 MB", "Fit to 12.5 MB": at most two decimals, no trailing zeros.
std::string FitSizeText(double sizeMB);
// The goal an item text stands for: GoalOffText and "" give gkNone; "Fit to
// N MB" with N > 0, and "Match SSIM X" with 0 < X < 1 give theirs; anything
// else (GoalTypedSizeText, a malformed text) gives nothing.
std::optional<TRowGoal> GoalFromText(std::string_view text);
// The text of a goal (the inverse of GoalFromText).
std::string GoalText(const TRowGoal& goal);

// ---- what a format can do ---------------------------------------------------

// How an encoder (the engine's name) can be held to a bit rate:
// rmTwoPass encoders take the engine's pass 1 / pass 2 (with their
// statistics in a file of the row's own), rmOnePass ones only a rate in a
// single pass (the 5.1 libsvtav1 wrapper, which has no two-pass mode;
// libvpx, whose first pass gives no packets), rmNone cannot (uncompressed
// pictures, a copied stream, no video).
enum TRateMode { rmNone, rmOnePass, rmTwoPass };
TRateMode RateModeFor(std::string_view videoCodec);

// The option lines (each ending in "\n") that put a video encoder into
// pass 1 or 2 with its statistics under logBase (a path without extension
// inside the row's private folder): the engine's pass log, plus the
// encoder's own file where it keeps one (libx264 "stats", libx265
// "x265-params" pass and stats), so that rows converting side by side never
// share a log.
std::string PassOptionLines(std::string_view videoCodec, int pass, const std::string& logBase);

// Why a row with this goal cannot be converted in this format, or "" when it
// can. videoCodec is the engine's encoder name the profile gives (empty or
// VideoDisable for formats without video); target is the output record's
// Target preset, which fixes the rate of VCD, SVCD and DVD files.
std::string GoalRefusal(const TRowGoal& goal, std::string_view formatName, std::string_view videoCodec,
                        bool videoDisabled, std::int32_t target);

// ---- fitting a size ---------------------------------------------------------

// Below this the picture is not worth having.
inline constexpr std::int64_t MinimumVideoBitrate = 100'000;
// The share of the size aimed at: the encoders' rate control lands within a
// few per cent, and a result over the size costs a correction pass.
inline constexpr double FitAimShare = 0.97;

// The part of a file of this extension ("MP4", any case) that its container
// spends on headers, packet framing and the index, as a share of the file.
double ContainerOverheadShare(std::string_view extension);

struct TFitPlan {
  bool Possible = false;
  std::int64_t SizeLimitBytes = 0;  // the size as bytes: the result may not pass it
  std::int64_t VideoBitrate = 0;    // bits per second for the video encoder
  std::string Message;              // !Possible: why, and which size would work
};

// The video rate that fills FitAimShare of sizeMB over duration_s seconds
// after audioBitrate (bits per second, 0 without sound) and the container's
// overhead. Below MinimumVideoBitrate, or without a known length, the plan is
// not possible and Message says which size would work.
TFitPlan PlanFitSize(double sizeMB, double duration_s, std::int64_t audioBitrate, std::string_view extension);

// The smallest whole number of megabytes at which the video still gets
// MinimumVideoBitrate.
std::int64_t SmallestWorkableSizeMB(double duration_s, std::int64_t audioBitrate, std::string_view extension);

// The rate of the next pass after one at videoBitrate wrote resultBytes
// against a limit of limitBytes: the video's part of the result scaled to
// the video's part of the aim, so that an overshoot of 10 % in the video
// gives a rate 10 % lower (and a bit more for safety). Never above
// videoBitrate when the result was over the limit.
std::int64_t CorrectedVideoBitrate(std::int64_t videoBitrate, std::int64_t resultBytes, std::int64_t limitBytes,
                                   double duration_s, std::int64_t audioBitrate, std::string_view extension);

// The sound's bit rate in a file, for the plan: audioCodec is the engine's
// encoder name ("copy" keeps the source's sourceBitrate; PCM and FLAC are
// worked out from sampleRate and channels, -1 meaning the usual 48 kHz
// stereo); 0 when disabled or the source has no sound.
std::int64_t AudioBitrateEstimate(std::string_view audioCodec, std::int32_t bitrate, std::int32_t sampleRate,
                                  std::int32_t channels, std::int64_t sourceBitrate, bool disabled);

// "3.1 MB": a size for log lines and messages.
std::string GoalMegabytesText(std::int64_t bytes);

// ---- matching a likeness ----------------------------------------------------

// The constant-quality scale of an encoder: lower values give better
// pictures and bigger files.
struct TQualityScale {
  double Best = 0;          // the lowest value tried
  double Worst = 0;         // the highest value tried
  double Start = 0;         // the first value tried
  double Step = 0;          // the distance between the first two tries
  bool Fractional = false;  // the encoder takes values between whole numbers
};
std::optional<TQualityScale> QualityScaleFor(std::string_view videoCodec);

// One measured try of the search.
struct TQualityTry {
  double Quality = 0;               // the encoder's constant-quality value
  double Ssim = 0;                  // the samples' likeness to the source
  std::int64_t PredictedBytes = 0;  // the whole file at this value, from the samples
};

// The next value to try after tries, or nothing when the search has what it
// needs: a try on each side of the target, or the scale's end reached.
std::optional<double> NextQualityToTry(const TQualityScale& scale, const std::vector<TQualityTry>& tries,
                                       double target);

// The cheapest (highest) value whose likeness, read off the line through
// the tries around the target, reaches the target; the best value tried
// when none reaches it. Rounded down to a tenth (fractional scales) or a
// whole number.
double ChosenQuality(const TQualityScale& scale, const std::vector<TQualityTry>& tries, double target);

}  // namespace vx
