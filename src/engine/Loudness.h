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

// The ceiling for true peaks of a normalised output (dBTP).
inline constexpr double kLoudnessPeakCeiling = -1.0;

// Measures the first audio stream of `path` as the engine would feed an
// encoder of `channels` channels at `rate` Hz (0: the source's own): decoded
// to 16-bit samples, then folded and resampled by the engine's channel rule.
// Decoding and a filter graph only, nothing is encoded. `stopped` is asked
// between packets; when it says yes the measurement ends without a result.
// No result and `error` in words when the file has no sound that can be
// decoded, the sound is silent throughout (nothing to measure), or it stops.
std::optional<TLoudness> MeasureLoudness(const std::string& path, int channels, int rate,
                                         const std::function<bool()>& stopped, std::string& error);

// The audio filter that brings a sound measured as `measured` to
// `targetLufs` with one linear gain, its true peaks kept at or under the
// ceiling. Where that gain would push a true peak over the ceiling the
// filter limits those peaks itself (its dynamic mode). Numbers are written
// as whole-number fractions, so the text reads the same in every locale.
std::string LoudnormFilterText(double targetLufs, const TLoudness& measured);

// "-23.1 LUFS, true peak -4.2 dBTP", for the log.
std::string LoudnessText(const TLoudness& loudness);

// The targets the window and the batch tool accept: the integrated
// loudness the filter can aim at (LUFS).
inline constexpr double kLoudnessTargetMin = -70.0;
inline constexpr double kLoudnessTargetMax = -5.0;

}  // namespace vx
