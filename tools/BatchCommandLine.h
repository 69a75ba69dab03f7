// The command line of vexlune-batch: reading it into the choices a user
// makes in the main window (output format, setting lists, volume slider,
// additional options, output folder), checked against the chosen format's
// own lists, and printing an output settings record. No codec library is
// needed here; plain functions of their arguments.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "options/ConverterOptions.h"
#include "profiles/BatchRules.h"
#include "profiles/Catalogue.h"
#include "profiles/ProfileLists.h"

namespace vx {

struct TBatchCommand {
  TOutputProfile Profile = opAvi;
  // The setting lists after the format's fill and the user's choices; the
  // aspect list carries the --aspect choice.
  TSettingLists Lists;
  TVideoZoom Zoom = vzNone;
  int VolumePosition = VolumeStartPosition;
  std::string OutputFolder;
  TOverwriteMode Overwrite = omKeepExisting;
  int Parallel = 1;  // rows converted at the same time
  // Codec threads of each row's task: 0 sizes them to the machine (shared
  // out among the rows that run at the same time), N gives each row N.
  int Threads = 0;
  bool PrintOptions = false;
  bool KeepDates = true;        // --keep-dates / --no-keep-dates
  bool AutoDeinterlace = true;  // --no-auto-deinterlace turns it off
  TRowGoal Goal;                // --fit-size MB, --match-ssim SSIM
  double Loudness = 0;          // --loudness: the target in LUFS; 0: off
  bool MeasureQuality = true;   // --no-measure turns it off
  std::vector<std::string> Files;
  // Folders among Files give every media file under them (--recursive);
  // outputs keep their subfolder under the added folder (--mirror); files
  // that appear under WatchFolder are converted as they settle (--watch).
  bool Recursive = false;
  bool Mirror = false;
  std::string WatchFolder;

  // The choices every row's task is built from, as the window hands them on.
  TBatchChoices Choices() const;
};

struct TParsedCommand {
  std::optional<TBatchCommand> Command;  // none on an error or for --help
  std::string Error;                     // a usage error, for a person to read
  bool Help = false;
  bool Version = false;      // --version
  bool ListFormats = false;  // --list-formats
};

// Reads the arguments after the program name. The output folder must exist.
TParsedCommand ParseBatchCommand(std::span<const std::string> args);

// The --list-formats text: every format of the catalogue in the window's
// order, one catalogue text a line, without the separators.
std::string FormatListText();

// The --help text: the manual page as plain lines.
std::string BatchUsage();
// The manual page's synopsis, with a pointer to --help, for usage errors.
std::string BatchSynopsis();

// Every field of the record, one "Field=value" a line, in declaration order.
// Texts are written as they are, with line breaks shown as "\n".
std::string OutputOptionsText(const TOutputOptions& options);

}  // namespace vx
