/*
 * A fixed table of loudness targets backs the window's list. Index and value lookups map between
 * list positions and LUFS values, a parser checks typed targets against the filter's range, and
 * ApplyLoudness writes a chosen target into the output options.
 */
#include "profiles/LoudnessChoices.h"

#include <array>
#include <charconv>
#include <string>

namespace vx {
namespace {

// The order is the list order. Entry 0 has Lufs 0, the same value ApplyLoudness treats as off.
constexpr std::array<TLoudnessChoice, 4> kLoudnessChoices = {{
    {"Off", 0},
    {"-23 LUFS (broadcast)", -23},
    {"-16 LUFS (streaming and podcasts)", -16},
    {"-14 LUFS", -14},
}};

}  // namespace

std::span<const TLoudnessChoice> LoudnessChoices() { return kLoudnessChoices; }

// The comparison is exact, so -16.5 or any other unlisted value gives 0.
int LoudnessChoiceIndex(double lufs) {
  for (std::size_t i = 0; i < kLoudnessChoices.size(); ++i)
    if (kLoudnessChoices[i].Lufs == lufs) return static_cast<int>(i);
  return 0;
}

double LoudnessChoiceLufs(int index) {
  if (index < 0 || index >= static_cast<int>(kLoudnessChoices.size())) return 0;
  return kLoudnessChoices[static_cast<std::size_t>(index)].Lufs;
}

std::optional<double> ParseLoudnessTarget(std::string_view text) {
  double value = 0;
  const char* end = text.data() + text.size();
  const auto [stop, ec] = std::from_chars(text.data(), end, value);
  // from_chars takes no leading '+', so "+16" is refused. A parsed "nan" fails both range
  // comparisons and gives none.
  if (text.empty() || ec != std::errc() || stop != end) return std::nullopt;
  if (!(value >= LoudnessLowest_LUFS && value <= LoudnessHighest_LUFS)) return std::nullopt;
  return value;
}

void ApplyLoudness(TOutputOptions& options, double lufs) {
  if (lufs == 0) return;
  options.Loudness = lufs;
  // The volume is cleared because the normaliser decides the output level. A copied stream cannot
  // be filtered, so it is switched to FLAC.
  options.AudioVolume = -1;
  if (options.AudioCodec == "copy") options.AudioCodec = "flac";
}

}  // namespace vx
