#include "BatchPreset.h"

namespace vx {

std::string LoadBatchPreset(const std::string& file, std::optional<std::string>& format, TPreset& preset) {
  TPresetRead read = ReadPresetFile(file);
  if (!read.Preset) return "--preset \"" + file + "\" cannot be used: " + read.Error;
  if (format && *format != read.Preset->Format)
    return "--format \"" + *format + "\" differs from the format of the preset \"" + file + "\" (\"" +
           read.Preset->Format + "\"): leave --format out to use the preset";
  format = read.Preset->Format;
  preset = std::move(*read.Preset);
  return {};
}

bool ApplyBatchPreset(const TPreset& preset, const std::set<std::string>& given, TBatchCommand& command) {
  // The preset was checked against this format's lists when it was read.
  TPresetChoices choices;
  if (!ResolvePreset(preset, choices).empty()) return false;
  command.Lists = choices.Lists;
  const auto set = [&given](const char* option) { return given.count(option) > 0; };
  if (preset.VolumePosition && !set("--volume")) command.VolumePosition = *preset.VolumePosition;
  if (preset.Zoom && !set("--letterbox")) command.Zoom = *preset.Zoom;
  if (preset.KeepDates && !set("--keep-dates") && !set("--no-keep-dates")) command.KeepDates = *preset.KeepDates;
  if (preset.AutoDeinterlace && !set("--no-auto-deinterlace")) command.AutoDeinterlace = *preset.AutoDeinterlace;
  if (preset.Loudness && !set("--loudness")) command.Loudness = *preset.Loudness;
  if (preset.Overwrite && !set("--overwrite") && !set("--no-overwrite"))
    command.Overwrite = *preset.Overwrite ? omOverwrite : omKeepExisting;
  // A goal takes the place of the video quality: a goal or a video quality
  // on the command line sets the preset's goal aside, as the user's choice.
  if (!preset.Goal || set("--fit-size") || set("--match-ssim") || set("--video-quality")) return false;
  command.Goal = *preset.Goal;
  return command.Goal.Kind != gkNone;
}

}  // namespace vx
