// Loudness normalisation as the window and the batch tool offer it: the
// "Normalise loudness" list beside the volume slider, the batch tool's
// target, and what a target does to a row's output settings.
#pragma once

#include <optional>
#include <span>
#include <string_view>

#include "options/ConverterOptions.h"

namespace vx {

struct TLoudnessChoice {
  std::string_view Text;  // the list's item
  double Lufs;            // the integrated loudness aimed at; 0: off
};

// The list's items: "Off" first, then the broadcast, streaming and podcast,
// and loud targets.
std::span<const TLoudnessChoice> LoudnessChoices();

// The position of a target in the list; 0 ("Off") for one the list does not
// offer.
int LoudnessChoiceIndex(double lufs);

// The target at a position of the list; 0 (off) outside it.
double LoudnessChoiceLufs(int index);

// The targets the loudness filter can aim at, in LUFS.
inline constexpr double LoudnessLowest_LUFS = -70, LoudnessHighest_LUFS = -5;

// A target typed for the batch tool: a number (LUFS, "-16" or "-16.5")
// from -70 to -5; none for anything else.
std::optional<double> ParseLoudnessTarget(std::string_view text);

// Normalising takes the place of the volume: the loudness is measured on
// the source as it is, and the output is brought to the target whatever
// the slider says, so the slider's volume is not applied. Copied sound
// cannot be normalised: it is encoded again, to FLAC, as a volume other
// than 100 % would have it. lufs 0 leaves the options as they are.
void ApplyLoudness(TOutputOptions& options, double lufs);

}  // namespace vx
