// A user preset: an output format of the catalogue with its list choices,
// the volume and the additional options that shape a conversion, kept as a
// small JSON file that the window (File menu) and vexlune-batch (--preset)
// both read and check the same way. Plain C++; safe from any thread.
//
// The file is one JSON object:
//
//   {
//     "vexlunePreset": 1,
//     "format": "MP4 - MPEG4 Video (*.mp4)",
//     "lists": { "videoCodec": "H264", "videoQuality": "1200 Kbps", ... },
//     "volume": "100%",
//     "aspect": "Original",
//     "videoZoom": "None",
//     "keepDates": true,
//     "autoDeinterlace": true,
//     "loudness": -16,
//     "resultGoal": { "fitSizeMB": 25 },
//     "overwrite": false
//   }
//
// "loudness" is the target in LUFS (-70 to -5), or false for no
// normalising. "resultGoal" is false for the video quality list's own size
// ("Size as set"), or an object with one member: "fitSizeMB" (the size in
// decimal megabytes, 0.1 to 1000000) or "matchSsim" (the likeness, above
// 0.5 and below 1). "overwrite" is the choice to replace existing outputs.
//
// Everything but the marker and "format" may be left out: a list left out
// keeps the format's default, any other choice what the reader has. Names
// this version does not know are ignored, so later versions can add
// choices without making older files unreadable; a known name with a value
// of the wrong kind, an item its list does not offer, or a number outside
// its range is refused.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "profiles/BatchRules.h"
#include "profiles/Catalogue.h"
#include "profiles/FitSize.h"
#include "profiles/ProfileLists.h"

namespace vx {

// The member that marks a JSON file as a preset, and the version written.
inline constexpr std::string_view PresetMarker = "vexlunePreset";
inline constexpr int PresetVersion = 1;

// Presets larger than this are refused unread: a preset is a few hundred
// bytes, and a wrong file chosen by mistake may be huge.
inline constexpr std::uintmax_t PresetSizeLimit_bytes = 1 << 20;

// The eight setting lists as a preset names them.
struct TPresetListKey {
  std::string_view Key;      // the member name under "lists"
  std::string_view Caption;  // the list as a message names it
  TComboList TSettingLists::*List;
};

inline constexpr std::size_t PresetListCount = 8;
extern const std::array<TPresetListKey, PresetListCount> PresetListKeys;

struct TPreset {
  std::string Format;  // the catalogue text
  // The chosen item of each list, in PresetListKeys' order; none: the
  // format's default.
  std::array<std::optional<std::string>, PresetListCount> Lists;
  std::optional<int> VolumePosition;  // the slider position, 0 ("200%") to 10 ("0%")
  std::optional<TAspectChoice> Aspect;
  std::optional<TVideoZoom> Zoom;
  std::optional<bool> KeepDates;
  std::optional<bool> AutoDeinterlace;
  std::optional<double> Loudness;  // the target in LUFS; 0: no normalising
  std::optional<TRowGoal> Goal;    // gkNone: the video quality list decides
  std::optional<bool> Overwrite;
};

// The format of a preset and its lists as the preset sets them: the
// format's fill, then the preset's items (and its aspect).
struct TPresetChoices {
  TOutputProfile Profile = opAvi;
  TSettingLists Lists;
};

struct TPresetRead {
  std::optional<TPreset> Preset;  // set when the preset can be used
  TPresetChoices Choices;         // with Preset
  std::string Error;              // why not, for a person, without the file's name
};

// Reads and checks a preset's text: JSON, the marker, the kinds of the known
// values, the format against this version's catalogue and each item against
// the format's list.
TPresetRead ReadPreset(std::string_view jsonText);

// The same for a file; a file that cannot be read, or is larger than
// PresetSizeLimit_bytes, is refused with the reason.
TPresetRead ReadPresetFile(const std::filesystem::path& path);

// Checks a preset against the catalogue and the format's lists and gives its
// choices; an error text, or "" when it can be used.
std::string ResolvePreset(const TPreset& preset, TPresetChoices& choices);

// The preset as JSON text (two-blank indents, a line break at the end).
// Lists without a value are left out.
std::string PresetJson(const TPreset& preset);

// The texts of the "videoZoom" value, in TVideoZoom order: the items of
// the additional options' "Video Zoom : " list.
inline constexpr std::array<std::string_view, 2> VideoZoomTexts = {"None", "LetterBox"};

}  // namespace vx
