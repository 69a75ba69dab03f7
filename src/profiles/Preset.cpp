/*
 * Turns preset JSON text into checked choices, and turns a TPreset back into JSON text. Reading
 * goes from ReadPresetFile, which checks the file's kind, size and readability, to ReadPreset,
 * which parses the text. PresetFromJson then checks each known member's kind and range into a
 * TPreset, and ResolvePreset looks up the format and applies the format's list fill and then the
 * preset's items to fresh setting lists. Each step returns an error text, empty on success, and
 * the first error stops the chain. PresetJson writes only the members that are set, using the same
 * key table and item texts that reading matches against.
 */
#include "profiles/Preset.h"

#include <charconv>
#include <fstream>
#include <sstream>
#include <system_error>

#include "profiles/JsonText.h"
#include "profiles/LoudnessChoices.h"

namespace vx {

// The position in this table is also the index into TPreset::Lists: entry 1, "videoQuality", is
// read into Lists[1] and its pointer to member lands it in the VideoBitrate list.
const std::array<TPresetListKey, PresetListCount> PresetListKeys = {{
    {"videoCodec", "video codec", &TSettingLists::VideoCodec},
    {"videoQuality", "video quality", &TSettingLists::VideoBitrate},
    {"videoSize", "video size", &TSettingLists::VideoSize},
    {"frameRate", "frame rate", &TSettingLists::VideoFramerate},
    {"audioCodec", "audio codec", &TSettingLists::AudioCodec},
    {"audioQuality", "audio quality", &TSettingLists::AudioBitrate},
    {"samplingRate", "sampling rate", &TSettingLists::SamplingRate},
    {"channels", "channels", &TSettingLists::AudioChannels},
}};

namespace {

// Quotes a name or item for messages, so videoSize appears as "videoSize".
std::string PresetQuoted(std::string_view text) { return "\"" + std::string(text) + "\""; }

// The index of text among items, or -1.
template <typename Items>
int PresetItemIndex(const Items& items, std::string_view text) {
  // Compares whole strings exactly, blanks and case included, and gives the first match; an empty
  // items list always gives -1.
  for (std::size_t i = 0; i < items.size(); ++i)
    if (items[i] == text) return static_cast<int>(i);
  return -1;
}

// Joins the quoted items with ", " for messages: {MPEG4, H264} becomes "MPEG4", "H264", and no
// items give an empty text.
template <typename Items>
std::string PresetItemList(const Items& items) {
  std::string text;
  for (const auto& item : items) text += (text.empty() ? "" : ", ") + PresetQuoted(item);
  return text;
}

// A text value of member name of object, or an error when present with
// another kind. Absent: none and no error.
std::string PresetText(const TJsonValue& object, std::string_view name, std::string_view where,
                       std::optional<std::string>& value) {
  // where only prefixes the name in the message, so a non-text value under lists.videoCodec is
  // reported as "lists.videoCodec"; on absence or error, value keeps whatever it held.
  const TJsonValue* member = object.Find(name);
  if (!member) return {};
  if (member->Kind != TJsonValue::jkString)
    return PresetQuoted(std::string(where) + std::string(name)) + " must be a text in double quotes";
  value = member->String;
  return {};
}

// An absent member leaves value as it was; any other kind, such as the number 1 or the text
// "true", is refused.
std::string PresetFlag(const TJsonValue& object, std::string_view name, std::optional<bool>& value) {
  const TJsonValue* member = object.Find(name);
  if (!member) return {};
  if (member->Kind != TJsonValue::jkBool) return PresetQuoted(name) + " must be true or false";
  value = member->Bool;
  return {};
}

// A text value that must be one of items; its index into index.
template <typename Items>
std::string PresetChoice(const TJsonValue& object, std::string_view name, const Items& items,
                         std::optional<int>& index) {
  // Goes through PresetText, so a non-text value fails before the item check; index is written
  // only on a match, so an absent member leaves it unchanged.
  std::optional<std::string> text;
  if (std::string error = PresetText(object, name, "", text); !error.empty()) return error;
  if (!text) return {};
  const int found = PresetItemIndex(items, *text);
  if (found < 0)
    return PresetQuoted(name) + " is " + PresetQuoted(*text) + ", which is none of " + PresetItemList(items);
  index = found;
  return {};
}

// A number as the file and the messages write it: the shortest text that
// reads back as the same number ("-23", "0.98", "1000000"), whatever the
// locale.
std::string PresetNumberText(double value) {
  // Fixed notation without a precision gives the shortest digits that read back exactly, so 0.98
  // stays "0.98"; a number too wide for 64 fixed characters, such as 1e300, falls back to the
  // shortest general form "1e+300", and "?" appears only if both fail.
  char text[64];
  auto written = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed);
  if (written.ec != std::errc()) written = std::to_chars(text, text + sizeof text, value);
  return written.ec == std::errc() ? std::string(text, written.ptr) : std::string("?");
}

// "loudness": a target in LUFS, or false for none (0).
std::string PresetLoudness(const TJsonValue& root, std::optional<double>& lufs) {
  const TJsonValue* member = root.Find("loudness");
  if (!member) return {};
  // false is stored as 0, the value PresetJson writes back as false; true is not a number and
  // reaches the kind error below.
  if (member->Kind == TJsonValue::jkBool && !member->Bool) {
    lufs = 0;
    return {};
  }
  const std::string range = PresetNumberText(LoudnessLowest_LUFS) + " to " + PresetNumberText(LoudnessHighest_LUFS);
  if (member->Kind != TJsonValue::jkNumber)
    return "\"loudness\" must be a target in LUFS (a number from " + range + ", such as -16), or false for none";
  // The negated test means "outside the closed range", so both ends are accepted targets.
  if (!(member->Number >= LoudnessLowest_LUFS && member->Number <= LoudnessHighest_LUFS))
    return "\"loudness\" is " + PresetNumberText(member->Number) + ", which is not a target from " + range + " LUFS";
  lufs = member->Number;
  return {};
}

// "resultGoal": false for the size as set, or an object with either
// "fitSizeMB" or "matchSsim". Other members of the object are not looked
// at, as elsewhere.
std::string PresetGoal(const TJsonValue& root, std::optional<TRowGoal>& goal) {
  const TJsonValue* member = root.Find("resultGoal");
  if (!member) return {};
  // false stores a value-initialised TRowGoal; PresetJson writes any goal whose Kind is neither
  // gkFitSize nor gkMatchSsim as false.
  if (member->Kind == TJsonValue::jkBool && !member->Bool) {
    goal = TRowGoal{};
    return {};
  }
  if (member->Kind != TJsonValue::jkObject)
    return "\"resultGoal\" must be an object such as {\"fitSizeMB\": 25} or {\"matchSsim\": 0.98}, or false for "
           "the size as set";
  const TJsonValue* size = member->Find("fitSizeMB");
  const TJsonValue* ssim = member->Find("matchSsim");
  // Exactly one of the two names must be present; the rest of the check follows whichever it is,
  // and name carries the dotted path for messages.
  if (size && ssim) return "\"resultGoal\" must hold either \"fitSizeMB\" or \"matchSsim\", not both";
  if (!size && !ssim) return "\"resultGoal\" holds neither \"fitSizeMB\" nor \"matchSsim\"";
  const TJsonValue& value = size ? *size : *ssim;
  const std::string name = PresetQuoted(size ? "resultGoal.fitSizeMB" : "resultGoal.matchSsim");
  if (size) {
    const std::string range = PresetNumberText(FitSizeSmallest_MB) + " to " + PresetNumberText(FitSizeLargest_MB);
    if (value.Kind != TJsonValue::jkNumber)
      return name + " must be a size in megabytes (a number from " + range + ", such as 25)";
    // Both size ends are allowed; the goal then carries the size and 0 for the SSIM.
    if (!(value.Number >= FitSizeSmallest_MB && value.Number <= FitSizeLargest_MB))
      return name + " is " + PresetNumberText(value.Number) + ", which is not a size from " + range + " MB";
    goal = TRowGoal{gkFitSize, value.Number, 0};
    return {};
  }
  const std::string range = "above " + PresetNumberText(MatchSsimLowest) + " and below 1";
  if (value.Kind != TJsonValue::jkNumber) return name + " must be an SSIM (a number " + range + ", such as 0.98)";
  // Unlike the size, both SSIM ends are excluded: the lowest value itself and 1 are refused, while
  // 0.98 passes.
  if (!(value.Number > MatchSsimLowest && value.Number < 1))
    return name + " is " + PresetNumberText(value.Number) + ", which is not an SSIM " + range;
  goal = TRowGoal{gkMatchSsim, 0, value.Number};
  return {};
}

// The preset's values of the kinds this version knows; other members are
// not looked at.
std::string PresetFromJson(const TJsonValue& root, TPreset& preset) {
  // Only the marker's kind and lower bound are checked, so a marker above PresetVersion is
  // accepted and its unknown members go unread.
  const TJsonValue* marker = root.Find(PresetMarker);
  if (!marker)
    return "it is not a Vexlune preset: it is JSON, but without the " + PresetQuoted(PresetMarker) + " marker";
  if (marker->Kind != TJsonValue::jkNumber || marker->Number < 1)
    return PresetQuoted(PresetMarker) + " must be a version number (1 or more)";

  // format is required, but only its kind is checked here; whether the catalogue has it is left to
  // ResolvePreset.
  std::optional<std::string> format;
  if (std::string error = PresetText(root, "format", "", format); !error.empty()) return error;
  if (!format) return "it names no output format (\"format\" is missing)";
  preset.Format = *format;

  // Each known list key is read straight into its TPreset::Lists slot; keys under "lists" that
  // PresetListKeys does not name are ignored.
  if (const TJsonValue* lists = root.Find("lists")) {
    if (lists->Kind != TJsonValue::jkObject) return "\"lists\" must be an object of list names and items";
    for (std::size_t i = 0; i < PresetListCount; ++i)
      if (std::string error = PresetText(*lists, PresetListKeys[i].Key, "lists.", preset.Lists[i]); !error.empty())
        return error;
  }

  // The volume texts are rebuilt from VolumeStep in slider order, so the matched index is the
  // slider position itself.
  std::array<std::string_view, VolumePositionCount> volumeTexts;
  for (int position = 0; position < VolumePositionCount; ++position)
    volumeTexts[static_cast<std::size_t>(position)] = VolumeStep(position).Text;
  std::optional<int> index;
  if (std::string error = PresetChoice(root, "volume", volumeTexts, index); !error.empty()) return error;
  preset.VolumePosition = index;
  // index is shared by the three choices and must be cleared before each one, or an absent
  // "aspect" would reuse the volume's index.
  index.reset();
  if (std::string error = PresetChoice(root, "aspect", AspectRatioItems, index); !error.empty()) return error;
  if (index) preset.Aspect = AspectChoiceAt(*index);
  index.reset();
  if (std::string error = PresetChoice(root, "videoZoom", VideoZoomTexts, index); !error.empty()) return error;
  // Item 1 of VideoZoomTexts is "LetterBox"; item 0, "None", maps to vzNone.
  if (index) preset.Zoom = *index == 1 ? vzLetterBox : vzNone;
  // Members are checked in a fixed order and the first error wins; values already stored in preset
  // by then are dropped by ReadPreset.
  if (std::string error = PresetFlag(root, "keepDates", preset.KeepDates); !error.empty()) return error;
  if (std::string error = PresetFlag(root, "autoDeinterlace", preset.AutoDeinterlace); !error.empty()) return error;
  if (std::string error = PresetLoudness(root, preset.Loudness); !error.empty()) return error;
  if (std::string error = PresetGoal(root, preset.Goal); !error.empty()) return error;
  return PresetFlag(root, "overwrite", preset.Overwrite);
}

}  // namespace

// An unknown format fails before choices is touched; otherwise choices is reset and rebuilt, so
// after a later item error it holds a partly applied state.
std::string ResolvePreset(const TPreset& preset, TPresetChoices& choices) {
  const std::optional<TProfileRow> row = FindProfile(preset.Format);
  if (!row)
    return "it is for the output format " + PresetQuoted(preset.Format) +
           ", which this version of Vexlune does not have (vexlune-batch --list-formats lists the formats)";
  choices = {};
  choices.Profile = row->Profile;
  // The format's own fill supplies the items and default selections; the preset can then only move
  // selections within those items.
  FillProfileLists(row->Profile, choices.Lists);
  for (std::size_t i = 0; i < PresetListCount; ++i) {
    if (!preset.Lists[i]) continue;
    const std::string& text = *preset.Lists[i];
    // The pointer to member picks this entry's list out of choices.Lists.
    TComboList& list = choices.Lists.*PresetListKeys[i].List;
    // A list the format leaves empty is saved as no item at all.
    if (text.empty() && list.Items.empty()) continue;
    // The match is exact: "384 Kbps" does not match an item spelled with two blanks, "384  Kbps".
    const int found = PresetItemIndex(list.Items, text);
    if (found < 0) {
      std::string message = "it chooses " + PresetQuoted(text) + " in the " + std::string(PresetListKeys[i].Caption) +
                            " list, which " + PresetQuoted(preset.Format) + " does not offer";
      // The message either lists what the format offers or says the list is empty, so a person can
      // correct the file.
      if (list.Items.empty()) return message + ": the format leaves that list empty";
      return message + " (it offers " + PresetItemList(list.Items) + ")";
    }
    list.ItemIndex = found;
  }
  // The aspect choice's enum value is used directly as the item index, overriding whatever the
  // format's fill selected.
  if (preset.Aspect) choices.Lists.AspectRatio.ItemIndex = static_cast<int>(*preset.Aspect);
  return {};
}

// Preset is set only when every stage has passed, so callers test Preset rather than Choices,
// which may be partly filled beside an error.
TPresetRead ReadPreset(std::string_view jsonText) {
  TPresetRead read;
  std::string error;
  const std::optional<TJsonValue> root = ParseJson(jsonText, error);
  if (!root) {
    // ParseJson's own reason is put in parentheses inside the message.
    read.Error = "it is not a preset: it is not JSON text (" + error + ")";
    return read;
  }
  if (root->Kind != TJsonValue::jkObject) {
    read.Error = "it is not a Vexlune preset: its JSON is no object";
    return read;
  }
  TPreset preset;
  read.Error = PresetFromJson(*root, preset);
  // Resolving runs only after the JSON checks have passed.
  if (read.Error.empty()) read.Error = ResolvePreset(preset, read.Choices);
  if (read.Error.empty()) read.Preset = std::move(preset);
  return read;
}

TPresetRead ReadPresetFile(const std::filesystem::path& path) {
  TPresetRead read;
  std::error_code error;
  // status fails for a missing or inaccessible path, and its system message becomes the reason.
  const auto status = std::filesystem::status(path, error);
  if (error) {
    read.Error = "it cannot be read: " + error.message();
    return read;
  }
  // Directories and other entries that are not regular files are refused before any open.
  if (!std::filesystem::is_regular_file(status)) {
    read.Error = "it is not a file";
    return read;
  }
  // If file_size fails, error is set and the size check is skipped, leaving the decision to the
  // read below.
  const std::uintmax_t size = std::filesystem::file_size(path, error);
  // The limit is checked before reading, so an oversized file is never loaded; a file of exactly
  // the limit passes.
  if (!error && size > PresetSizeLimit_bytes) {
    read.Error = "it is too large for a preset (" + std::to_string(size) + " bytes)";
    return read;
  }
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  // The read counts as failed on an unopened file, an I/O error, or no characters read at all.
  if (!in || !(text << in.rdbuf()) || in.bad()) {
    // An empty file reads nothing, which the stream counts as a failure.
    if (size != 0) {
      // A failed file_size leaves size at the largest value, so a file whose size was unknown is
      // refused here too when its read fails.
      read.Error = "it cannot be read";
      return read;
    }
  }
  // An empty file arrives here as empty text, and the JSON check in ReadPreset decides on it.
  return ReadPreset(text.str());
}

// Members follow a fixed order, marker and format first, and optional ones appear only when set;
// each later member opens with ",\n", so no trailing comma appears.
std::string PresetJson(const TPreset& preset) {
  std::string json = "{\n";
  json += "  " + JsonQuoted(PresetMarker) + ": " + std::to_string(PresetVersion) + ",\n";
  json += "  \"format\": " + JsonQuoted(preset.Format);
  std::string lists;
  // Lists are written in PresetListKeys order with four-blank indents; an empty string is still
  // written, and ResolvePreset accepts it for a list the format leaves empty.
  for (std::size_t i = 0; i < PresetListCount; ++i) {
    if (!preset.Lists[i]) continue;
    lists += (lists.empty() ? "\n" : ",\n") + std::string("    ") + JsonQuoted(PresetListKeys[i].Key) + ": " +
             JsonQuoted(*preset.Lists[i]);
  }
  // With no list set, the "lists" object is left out entirely.
  if (!lists.empty()) json += ",\n  \"lists\": {" + lists + "\n  }";
  if (preset.VolumePosition) json += ",\n  \"volume\": " + JsonQuoted(VolumeStep(*preset.VolumePosition).Text);
  if (preset.Aspect)
    json += ",\n  \"aspect\": " + JsonQuoted(AspectRatioItems[static_cast<std::size_t>(*preset.Aspect)]);
  // Zoom's enum value indexes VideoZoomTexts, which is in TVideoZoom order.
  if (preset.Zoom) json += ",\n  \"videoZoom\": " + JsonQuoted(VideoZoomTexts[static_cast<std::size_t>(*preset.Zoom)]);
  if (preset.KeepDates) json += std::string(",\n  \"keepDates\": ") + (*preset.KeepDates ? "true" : "false");
  if (preset.AutoDeinterlace)
    json += std::string(",\n  \"autoDeinterlace\": ") + (*preset.AutoDeinterlace ? "true" : "false");
  if (preset.Loudness)
    json += ",\n  \"loudness\": " + (*preset.Loudness == 0 ? std::string("false") : PresetNumberText(*preset.Loudness));
  if (preset.Goal) {
    json += ",\n  \"resultGoal\": ";
    if (preset.Goal->Kind == gkFitSize)
      json += "{ \"fitSizeMB\": " + PresetNumberText(preset.Goal->SizeMB) + " }";
    else if (preset.Goal->Kind == gkMatchSsim)
      json += "{ \"matchSsim\": " + PresetNumberText(preset.Goal->Ssim) + " }";
    else
      json += "false";
  }
  if (preset.Overwrite) json += std::string(",\n  \"overwrite\": ") + (*preset.Overwrite ? "true" : "false");
  return json + "\n}\n";
}

}  // namespace vx
