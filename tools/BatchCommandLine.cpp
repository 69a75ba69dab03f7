/*
 * Turns the batch tool's arguments into a checked TBatchCommand in two passes. ScanArguments reads
 * the arguments in order into a TScannedArgs, with TakeValue storing each valued option;
 * CheckCommand then resolves the format, loads and applies any preset, selects the list choices in
 * that format's lists and checks the goal and the folders. List choices are kept as names until
 * the format is known, because each format fills its own lists. ParseBatchCommand stops after the
 * scan on an error, --help or --version, and moves the command out only when the check returns no
 * error text.
 */
#include "BatchCommandLine.h"

#include "BatchGoalOptions.h"

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <set>
#include <sstream>
#include <string_view>
#include <system_error>
#include <utility>

#include "BatchFolders.h"
#include "BatchPreset.h"
#include "manual/vexlune-batch.h"
#include "profiles/LoudnessChoices.h"
#include "profiles/OutputOptionsBuilder.h"

namespace vx {

namespace {

// The options that pick an item of one of the window's lists.
struct TListOption {
  std::string_view Name;
  std::string_view Caption;  // the list as a message names it
  // Which TComboList of a TSettingLists the option picks in; SelectItem reaches it through
  // lists.*option.List, and CheckCommand compares it to find a video quality choice.
  TComboList TSettingLists::*List;
};

// Any name added here becomes a valued list option: ScanArguments accepts it and TakeValue queues
// its value, with no other change.
constexpr TListOption ListOptions[] = {
    {"--video-codec", "video codec", &TSettingLists::VideoCodec},
    {"--video-quality", "video quality", &TSettingLists::VideoBitrate},
    {"--video-size", "video size", &TSettingLists::VideoSize},
    {"--frame-rate", "frame rate", &TSettingLists::VideoFramerate},
    {"--audio-codec", "audio codec", &TSettingLists::AudioCodec},
    {"--audio-quality", "audio quality", &TSettingLists::AudioBitrate},
    {"--sampling-rate", "sampling rate", &TSettingLists::SamplingRate},
    {"--channels", "channels", &TSettingLists::AudioChannels},
    {"--aspect", "aspect", &TSettingLists::AspectRatio},
};

// Exact, case-sensitive match by linear search; null tells ScanArguments to try its own list of
// valued options.
const TListOption* FindListOption(std::string_view name) {
  for (const TListOption& option : ListOptions)
    if (option.Name == name) return &option;
  return nullptr;
}

// Wraps the text as it is; quotes inside it are not escaped.
std::string Quoted(std::string_view text) { return "\"" + std::string(text) + "\""; }

// Each format goes on its own indented line, starting with a line break, so the result can follow
// a colon in a message; separator lines are left out since they pick no format.
std::string FormatList() {
  std::string text;
  for (const std::string_view item : CatalogueItems)
    if (!IsSeparatorText(item)) text += "\n  " + Quoted(item);
  return text;
}

// Accepts only a whole decimal int: "5x" leaves end short of the text's end, and "", "+5", " 5" or
// an out-of-range number give an error, so each yields nullopt; "-3" parses, and callers check the
// range.
std::optional<int> WholeNumber(std::string_view text) {
  int value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// Selects text in the list, or says what the list offers.
std::string SelectItem(const TListOption& option, std::string_view text, TOutputProfile profile, TSettingLists& lists) {
  // The first item equal to the text wins and its index is stored in the command's lists; on no
  // match ItemIndex is left as it was.
  TComboList& list = lists.*option.List;
  for (std::size_t i = 0; i < list.Items.size(); ++i) {
    if (list.Items[i] == text) {
      list.ItemIndex = static_cast<int>(i);
      return {};
    }
  }
  std::string message = std::string(option.Name) + " " + Quoted(text) + " is not in the " +
                        std::string(option.Caption) + " list of " + Quoted(ProfileText(profile));
  // An empty list means this format offers nothing for the option, so no list of allowed items
  // follows.
  if (list.Items.empty()) return message + ", which this format leaves empty: leave the option out.";
  message += ". Allowed (exactly as written):";
  for (const std::string& item : list.Items) message += "\n  " + Quoted(item);
  return message;
}

// Texts may hold line breaks (ExtOptions); each field stays on its line.
std::string OneLine(std::string_view text) {
  // Turns CR and LF into the two characters backslash-r and backslash-n, so each name=value line
  // of OutputOptionsText stays one line; "a", LF, "b" prints as a\nb.
  std::string line;
  for (const char c : text) {
    if (c == '\n')
      line += "\\n";
    else if (c == '\r')
      line += "\\r";
    else
      line += c;
  }
  return line;
}

}  // namespace

// The volume comes from the slider position through VolumeStep and the aspect from the aspect
// list's selected index, so Lists must already be filled and selected, as CheckCommand does.
TBatchChoices TBatchCommand::Choices() const {
  TBatchChoices choices;
  choices.CatalogueText = std::string(ProfileText(Profile));
  choices.Lists = ListTexts(Lists);
  choices.CurrentExtension = std::string(ProfileExtension(Profile));
  choices.Volume = VolumeStep(VolumePosition).Volume;
  choices.Aspect = AspectChoiceAt(Lists.AspectRatio.ItemIndex);
  choices.Zoom = Zoom;
  choices.KeepDates = KeepDates;
  choices.AutoDeinterlace = AutoDeinterlace;
  choices.Goal = Goal;
  choices.Loudness = Loudness;
  return choices;
}

// Unlike FormatList, items are unquoted, one per line with a trailing line break, and lines appear
// in catalogue order with separators skipped.
std::string FormatListText() {
  std::string text;
  for (const std::string_view item : CatalogueItems)
    if (!IsSeparatorText(item)) text.append(item).append("\n");
  return text;
}

std::string BatchUsage() { return manual::vexlune_batch_help; }

std::string BatchSynopsis() {
  return std::string("usage:\n") + manual::vexlune_batch_helpSynopsis + "Try 'vexlune-batch --help' for the options.\n";
}

namespace {

// What the arguments say, before it is checked against the chosen format's
// lists and the file system.
struct TScannedArgs {
  TBatchCommand Command;
  std::optional<std::string> Format;
  std::vector<std::pair<const TListOption*, std::string>> ListChoices;  // in the order given
  std::optional<std::string> PresetFile;                                // --preset
  // Holds every dashed argument met, flags included and even one whose value was then refused;
  // names only, not values.
  std::set<std::string> Given;  // the options given, which override the preset's choices
};

// The value of Option (listOption when it picks a list item) into Scanned;
// an error text for a person, or "" when the value is taken.
std::string TakeValue(const std::string& option, const TListOption* listOption, const std::string& value,
                      TScannedArgs& scanned) {
  // The last else branch is reached only for --parallel, since ScanArguments has already refused
  // every other name.
  TBatchCommand& command = scanned.Command;
  if (listOption) {
    scanned.ListChoices.emplace_back(listOption, value);
  } else if (option == "--format") {
    scanned.Format = value;
  } else if (option == "--out") {
    command.OutputFolder = value;
  } else if (option == "--preset") {
    scanned.PresetFile = value;
  } else if (option == "--watch") {
    command.WatchFolder = value;
  } else if (option == "--volume") {
    const auto position = WholeNumber(value);
    // Example: "5" sets position 5; "7.5" and "-1" fail WholeNumber or the lower bound and return
    // this text.
    if (!position || *position < 0 || *position >= VolumePositionCount)
      return "--volume takes a slider position from 0 (200%) to 10 (0%); 5 is 100%, not " + Quoted(value);
    command.VolumePosition = *position;
  } else if (option == "--fit-size" || option == "--match-ssim") {
    if (std::string error = TakeGoalOption(option, value, command.Goal); !error.empty()) return error;
  } else if (option == "--loudness") {
    const auto target = ParseLoudnessTarget(value);
    if (!target) return "--loudness takes a target in LUFS from -70 to -5 (-23, -16 or -14), not " + Quoted(value);
    command.Loudness = *target;
  } else if (option == "--threads") {
    const auto count = WholeNumber(value);
    // Zero is allowed here, while --parallel below needs at least 1.
    if (!count || *count < 0 || *count > 64)
      return "--threads takes a number of codec threads from 0 (as many as the machine has cores) "
             "to 64, not " +
             Quoted(value);
    command.Threads = *count;
  } else {
    const auto count = WholeNumber(value);
    if (!count || *count < 1 || *count > 64)
      return "--parallel takes a number of rows from 1 to 64, not " + Quoted(value);
    command.Parallel = *count;
  }
  return {};
}

// Reads the arguments in order into Scanned. The first usage error ends the
// scan and is returned; --help and --version end it too, marked in Parsed.
std::string ScanArguments(std::span<const std::string> args, TScannedArgs& scanned, TParsedCommand& parsed) {
  TBatchCommand& command = scanned.Command;
  bool filesOnly = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // Empty arguments, a lone "-" and anything not starting with '-' are files; after "--" every
    // argument is a file, even "--help".
    if (filesOnly || arg.empty() || arg[0] != '-' || arg == "-") {
      command.Files.push_back(arg);
      continue;
    }
    if (arg == "--") {
      filesOnly = true;
      continue;
    }
    // Recorded before the name is known to be valid, so the set may hold an unknown option when
    // the scan then fails.
    scanned.Given.insert(arg);
    // These three end the scan without error; later arguments, even bad ones, are not read.
    if (arg == "-h" || arg == "--help") {
      parsed.Help = true;
      return {};
    }
    if (arg == "--version") {
      parsed.Version = true;
      return {};
    }
    if (arg == "--list-formats") {
      parsed.ListFormats = true;
      return {};
    }
    if (arg == "--overwrite" || arg == "--no-overwrite") {
      // Both spellings set one field, so the later of the two wins.
      command.Overwrite = arg == "--overwrite" ? omOverwrite : omKeepExisting;
      continue;
    }
    if (arg == "--letterbox") {
      command.Zoom = vzLetterBox;
      continue;
    }
    if (arg == "--keep-dates" || arg == "--no-keep-dates") {
      command.KeepDates = arg == "--keep-dates";
      continue;
    }
    if (arg == "--no-auto-deinterlace") {
      command.AutoDeinterlace = false;
      continue;
    }
    if (arg == "--recursive" || arg == "--mirror") {
      (arg == "--mirror" ? command.Mirror : command.Recursive) = true;
      continue;
    }
    if (arg == "--no-measure") {
      command.MeasureQuality = false;
      continue;
    }
    if (arg == "--print-options") {
      command.PrintOptions = true;
      continue;
    }
    const TListOption* listOption = FindListOption(arg);
    if (!listOption && arg != "--format" && arg != "--out" && arg != "--volume" && arg != "--parallel" &&
        arg != "--threads" && arg != "--preset" && arg != "--watch" && arg != "--loudness" && arg != "--fit-size" &&
        arg != "--match-ssim")
      return "unknown option " + Quoted(arg);
    // The next argument is taken as the value even when it starts with '-': "--out --format" makes
    // "--format" the output folder.
    if (i + 1 >= args.size()) return arg + " needs a value";
    if (std::string error = TakeValue(arg, listOption, args[++i], scanned); !error.empty()) return error;
  }
  return {};
}

// Checks what was scanned: the format, the list choices against that
// format's own lists (which it fills into the command), the output folder
// and the files. An error text for a person, or "".
std::string CheckCommand(TScannedArgs& scanned) {
  TBatchCommand& command = scanned.Command;
  // The preset is loaded before the format is checked, and receives the scanned format.
  TPreset preset;
  if (scanned.PresetFile)
    if (std::string error = LoadBatchPreset(*scanned.PresetFile, scanned.Format, preset); !error.empty()) return error;
  if (!scanned.Format) return "--format is needed. The formats are:" + FormatList();
  const std::optional<TProfileRow> row = FindProfile(*scanned.Format);
  if (!row) {
    if (IsSeparatorText(*scanned.Format))
      return "a separator line of the format list is not a format. The formats are:" + FormatList();
    return "unknown format " + Quoted(*scanned.Format) + ". The formats are (exactly as written):" + FormatList();
  }
  command.Profile = row->Profile;
  // Resets the lists to this format's own items; it must come before the preset and SelectItem so
  // that their choices land in these lists.
  FillProfileLists(command.Profile, command.Lists);
  // False without a preset, by short-circuit; otherwise ApplyBatchPreset's result, passed on to
  // CheckGoalChoice.
  const bool presetGoal = scanned.PresetFile && ApplyBatchPreset(preset, scanned.Given, command);
  // Command-line choices go after the preset, in the order given, so they override it; a list
  // named twice keeps the later choice, and the first item not found ends the check.
  for (const auto& [option, value] : scanned.ListChoices) {
    std::string error = SelectItem(*option, value, command.Profile, command.Lists);
    if (!error.empty()) return error;
  }
  // True when any --video-quality was given, whether or not it was the last list choice.
  const bool qualityGiven = std::any_of(scanned.ListChoices.begin(), scanned.ListChoices.end(), [](const auto& choice) {
    return choice.first->List == &TSettingLists::VideoBitrate;
  });
  if (std::string error =
          CheckGoalChoice(command.Goal, std::string(ProfileText(command.Profile)),
                          std::string(ProfileExtension(command.Profile)), command.Lists, qualityGiven, presetGoal);
      !error.empty())
    return error;

  // The folder checks come after the format and goal checks, so those errors are reported first.
  if (command.OutputFolder.empty()) return "--out DIR is needed: the folder for the outputs";
  std::error_code error;
  // The error_code form returns false instead of throwing, so a folder that cannot be read is
  // reported as missing.
  if (!std::filesystem::is_directory(command.OutputFolder, error))
    return "the output folder " + Quoted(command.OutputFolder) + " does not exist or is not a folder";
  return CheckFolderOptions(command);
}

}  // namespace

TParsedCommand ParseBatchCommand(std::span<const std::string> args) {
  TParsedCommand parsed;
  TScannedArgs scanned;
  parsed.Error = ScanArguments(args, scanned, parsed);
  // On these returns Command stays default-built; only a fully checked command is moved out.
  if (!parsed.Error.empty() || parsed.Help || parsed.Version) return parsed;
  parsed.Error = CheckCommand(scanned);
  if (parsed.Error.empty()) parsed.Command = std::move(scanned.Command);
  return parsed;
}

// Prints one name=value line per field in a fixed order: text through OneLine, metadata through
// MetadataText first, numbers with the stream's default formatting, flags as true or false.
std::string OutputOptionsText(const TOutputOptions& o) {
  std::ostringstream out;
  const auto text = [&out](std::string_view name, std::string_view value) {
    out << name << '=' << OneLine(value) << '\n';
  };
  const auto number = [&out](std::string_view name, auto value) { out << name << '=' << value << '\n'; };
  const auto flag = [&out](std::string_view name, bool value) {
    out << name << '=' << (value ? "true" : "false") << '\n';
  };
  text("FileName", o.FileName);
  text("ForceFormat", o.ForceFormat);
  number("PacketSize", o.PacketSize);
  number("MuxRate", o.MuxRate);
  number("MuxDelay", o.MuxDelay);
  number("MuxPreload", o.MuxPreload);
  text("AudioCodec", o.AudioCodec);
  flag("AudioDisable", o.AudioDisable);
  number("AudioVolume", o.AudioVolume);
  number("AudioChannels", o.AudioChannels);
  number("AudioSampleRate", o.AudioSampleRate);
  number("AudioBitrate", o.AudioBitrate);
  number("AudioBitrateTolerance", o.AudioBitrateTolerance);
  text("AudioLanguage", o.AudioLanguage);
  number("AudioSync", o.AudioSync);
  text("AudioTag", o.AudioTag);
  text("VideoCodec", o.VideoCodec);
  flag("VideoDisable", o.VideoDisable);
  text("FrameRate", o.FrameRate);
  text("FrameSize", o.FrameSize);
  text("AspectRatio", o.AspectRatio);
  number("CropTop", o.CropTop);
  number("CropBottom", o.CropBottom);
  number("CropLeft", o.CropLeft);
  number("CropRight", o.CropRight);
  number("PadTop", o.PadTop);
  number("PadBottom", o.PadBottom);
  number("PadLeft", o.PadLeft);
  number("PadRight", o.PadRight);
  number("PadColor", o.PadColor);
  number("GOPSize", o.GOPSize);
  number("VideoBitrate", o.VideoBitrate);
  number("VideoMaxRate", o.VideoMaxRate);
  number("VideoMinRate", o.VideoMinRate);
  number("VideoBitrateTolerance", o.VideoBitrateTolerance);
  number("VideoBufSize", o.VideoBufSize);
  number("VideoSync", o.VideoSync);
  text("VideoTag", o.VideoTag);
  flag("SubtitleDisable", o.SubtitleDisable);
  text("SubtitleLanguage", o.SubtitleLanguage);
  flag("CopyTimestamps", o.CopyTimestamps);
  number("RecordingTime", o.RecordingTime);
  number("Timestamp", o.Timestamp);
  number("Year", o.Year);
  number("Track", o.Track);
  text("Title", MetadataText(o.Title));
  text("Author", MetadataText(o.Author));
  text("Copyright", MetadataText(o.Copyright));
  text("Comment", MetadataText(o.Comment));
  text("Album", MetadataText(o.Album));
  text("Genre", MetadataText(o.Genre));
  number("Target", o.Target);
  number("TargetNorm", o.TargetNorm);
  number("TargetRateNorm", o.TargetRateNorm);
  flag("CustomHook", o.CustomHook);
  flag("BeforeHook", o.BeforeHook);
  text("HookRanges", o.HookRanges);
  number("CodecThreads", o.CodecThreads);
  flag("KeepMetadata", o.KeepMetadata);
  flag("KeepDates", o.KeepDates);
  flag("AutoDeinterlace", o.AutoDeinterlace);
  number("Loudness", o.Loudness);
  text("ExtOptions", o.ExtOptions);
  return out.str();
}

}  // namespace vx
