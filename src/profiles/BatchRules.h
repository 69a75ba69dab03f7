// The rules of a batch that need no window: which row comes next, where its
// output goes, and the output settings of its task. The window and the batch
// tool call these on the thread that runs the batch; the file system is only
// read (existence checks), except that OutputPath removes the temporary
// files that dead processes left in the output folder.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "options/ConverterOptions.h"
#include "profiles/FitSize.h"
#include "profiles/OutputOptionsBuilder.h"

namespace vx {

// One row of the file list as the batch sees it.
struct TBatchRow {
  std::string FileName;   // the row's caption: the input's full path
  std::string VideoSize;  // the "Video Size" cell, e.g. "640x480", or " "
  bool Checked = false;
  // The picture's shape as shown (width x pixel aspect / height, as the
  // probe gives it); 0 or less when unknown, and the cell's shape counts.
  // A DV PAL picture of 720x576 with 16:15 pixels is 4:3, not 1.25.
  double DisplayAspect = 0;
};

struct TRowStep {
  int CurrentRow = -1;   // the row reached; -1 when the list has no row after the previous one
  bool LastRow = true;   // CurrentRow is the list's last row (or there is none)
  bool Convert = false;  // CurrentRow is checked and gets a task
};

// The input path of a row: its caption without surrounding blanks.
std::string RowInputPath(const TBatchRow& row);

// The "Video Size" cell of a probed file: width "x" height of its video
// stream ("320x240"), or a single blank for a file without video.
std::string VideoSizeCell(bool hasVideo, std::int32_t width, std::int32_t height);

// Walks from currentRow (-1 before the first) to the next checked row; when
// none is checked the walk stops on the last row with Convert false. A
// previous row at or past the end of the list (rows removed while the batch
// ran) gives no row and LastRow, so the batch ends instead of reading past
// the list.
TRowStep NextCheckedRow(std::span<const TBatchRow> rows, int currentRow);

// "." and the extension in lower case: "AVI" gives ".avi".
std::string OutputExtension(std::string_view currentExtension);

enum TOverwriteMode {
  omKeepExisting,  // never replace a file: use the first free "-1", "-2", ... name
  omOverwrite,     // replace a file of the same name
};

// The output file for an input: the input's name with extension (".avi") in
// outputFolder. With omKeepExisting an existing name (a dangling link
// counts) is skipped for name-1.avi, name-2.avi, ... With omOverwrite the
// plain name is used even if it exists, except when it is the input itself
// (same folder, same extension): that would truncate the input while it is
// being read, so the first free numbered name is used instead.
//
// Hidden temporary outputs that processes which no longer run left in
// outputFolder (a killed or crashed conversion) are removed first: they
// take no name. A running process's temporary takes its final name.
//
// claimed: outputs already given to other rows that run at the same time,
// whose files may not exist yet. They count as taken in both modes: two
// tasks writing one file would corrupt it.
std::filesystem::path OutputPath(const std::filesystem::path& inputPath, const std::filesystem::path& outputFolder,
                                 std::string_view extension, TOverwriteMode mode,
                                 std::span<const std::filesystem::path> claimed = {});

// The same with the claimed names given as a test: isClaimed(path) is true
// when path is taken by another row (a batch's own outputs, kept where a
// lookup is cheap).
std::filesystem::path OutputPath(const std::filesystem::path& inputPath, const std::filesystem::path& outputFolder,
                                 std::string_view extension, TOverwriteMode mode,
                                 const std::function<bool(const std::filesystem::path&)>& isClaimed);

// The index of the hidden aspect list, mirrored from the additional options.
enum TAspectChoice {
  acOriginal,  // the source's own shape, from the row's Video Size cell
  acStandard,  // "4:3"
  acWide,      // "16:9"
};

// The choice at an index of the aspect list; any other index (none chosen)
// is acOriginal.
TAspectChoice AspectChoiceAt(int index);

// The AspectRatio text for a row. acStandard and acWide give "4:3" and
// "16:9". acOriginal gives the picture's shape as shown rounded to four
// decimals: displayAspect when it is positive (pixels that are not square
// keep their shape), else the Video Size cell's width / height ("640x480"
// gives "1.3333", "720x576" gives "1.25"); a blank cell counts as "640x480",
// and a cell that is not two positive numbers around an "x" gives "1.3333".
std::string AspectRatioText(TAspectChoice choice, std::string_view videoSizeCell, double displayAspect = 0);

// The index of the "Video Zoom : " list.
enum TVideoZoom {
  vzNone,
  vzLetterBox,
};

// Whether an output of videoCodec (the engine's encoder name) in a file of
// extension ("FLV", any case) keeps the pixels' shape: the codec writes it in
// its stream, or the container beside it.
bool HoldsPixelShape(std::string_view videoCodec, std::string_view extension);

// The volume slider: 11 positions, 0 at the top ("200%") to 10 ("0%").
inline constexpr int VolumePositionCount = 11;
inline constexpr int VolumeStartPosition = 5;

struct TVolumeStep {
  std::string_view Text;  // the label under the slider
  std::int32_t Volume;    // the engine's "vol" value; 100 % is 255, not 256
};

// The step of a slider position; a position outside the table gives an
// empty text and 255.
TVolumeStep VolumeStep(int position);

// The window's choices that shape every task of a batch.
struct TBatchChoices {
  std::string CatalogueText;     // the output format list's current text
  TListTexts Lists;              // the setting lists' current texts
  std::string CurrentExtension;  // upper case, e.g. "AVI"
  std::int32_t Volume = 255;     // the volume slider's engine value
  TAspectChoice Aspect = acOriginal;
  TVideoZoom Zoom = vzNone;
  // The additional options' switches for what the source has.
  bool KeepDates = true;        // the output file takes the source's modification time
  bool AutoDeinterlace = true;  // interlaced sources come out progressive
  // A promised result instead of the video quality list's setting: the
  // rows run as a series of tasks (component/RowGoalRun.h).
  TRowGoal Goal = {};
  double Loudness = 0;  // the loudness target (LUFS, LoudnessChoices.h); 0: off
};

// The output settings of one row's task: the defaults, the profile's
// settings, the volume (or, with a loudness target, the target in its
// place: ApplyLoudness) and the aspect ratio (with the source's own size made
// square pixels where the output cannot keep pixels that are not), then the
// letterbox when chosen and the row's size is known, and the switches for
// what the source has. Throws std::invalid_argument as
// FillOutputOptions does; the caller reports the row as not added.
TOutputOptions RowOutputOptions(const TBatchChoices& choices, const TBatchRow& row);

}  // namespace vx
