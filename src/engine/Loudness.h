// Loudness after EBU R128: measuring a file's sound as an output will mix
// it, and the filter that brings it to a target by one linear gain.
//
// Threads: any; each call owns everything it opens. MeasureLoudness takes
// the process-wide codec lock around opening and closing its decoder and
// the stream probe, like every other opener of the process.
#pragma once

#include <functional>
#include <optional>
#include <string>

namespace vx {

// What a measurement found: integrated loudness (LUFS), loudness range (LU),
// the largest true peak of any channel (dBTP) and the relative gate of the
// integrated loudness (LUFS).
struct TLoudness {
  double Integrated = 0;
  double Range = 0;
  double TruePeak = 0;
  double Threshold = 0;
};

// The ceiling for true peaks of a normalised output (dBTP). A lossy
// encoder rebuilds the peaks of what it is given up to about half a dB
// higher, so its sound is brought to a ceiling 1 dB lower.
inline constexpr double kLoudnessPeakCeiling = -1.0;
inline constexpr double kLossyPeakCeiling = -2.0;

// Measures the first audio stream of `path` as the engine would feed an
// encoder of `channels` channels at `rate` Hz (0: the source's own): decoded
// to 16-bit samples, then folded and resampled by the engine's channel rule.
// Decoding and a filter graph only, nothing is encoded. `stopped` is asked
// between packets; when it says yes the measurement ends without a result.
// No result and `error` in words when the file has no sound that can be
// decoded, the sound is silent throughout (nothing to measure), or it stops.
// With `filter` (an audio filter chain) the sound is measured as that
// filter gives it, brought back to the rate.
std::optional<TLoudness> MeasureLoudness(const std::string& path, int channels, int rate,
                                         const std::function<bool()>& stopped, std::string& error,
                                         const std::string& filter = {});

// The audio filter that brings a sound measured as `measured` to
// `targetLufs` with one linear gain, its true peaks kept at or under
// `ceiling` (dBTP). Where that gain would push a true peak over the ceiling
// the filter limits those peaks itself (its dynamic mode), aiming
// `offsetLu` higher than the target (see PlanLoudness). Numbers are written
// as whole-number fractions, so the text reads the same in every locale.
std::string LoudnormFilterText(double targetLufs, const TLoudness& measured, double ceiling = kLoudnessPeakCeiling,
                               double offsetLu = 0);

// Whether one gain to `targetLufs` would push the sound's true peaks over
// `ceiling`, so that the filter has to limit them.
bool LoudnessNeedsLimiting(double targetLufs, const TLoudness& measured, double ceiling);

// Both passes' first half for one output: the source measured as the
// output mixes it (MeasureLoudness), and the filter for the second pass.
// When the peaks have to be limited, the limiting filter is tried on the
// sound once more (measured, nothing encoded) and its aim corrected by what
// it missed: limiting alone comes out more than an LU under the target.
struct TLoudnessPlan {
  TLoudness Source;
  std::string Filter;
  bool Limited = false;
};
std::optional<TLoudnessPlan> PlanLoudness(const std::string& path, int channels, int rate, double targetLufs,
                                          double ceiling, const std::function<bool()>& stopped, std::string& error);

// "-23.1 LUFS, true peak -4.2 dBTP", for the log.
std::string LoudnessText(const TLoudness& loudness);

// The targets the window and the batch tool accept: the integrated
// loudness the filter can aim at (LUFS).
inline constexpr double kLoudnessTargetMin = -70.0;
inline constexpr double kLoudnessTargetMax = -5.0;

}  // namespace vx
