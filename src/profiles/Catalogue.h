// The catalogue of output formats: the texts of the output format list, the
// profile each text stands for with its output extension, and the file-type
// filter of the dialog that adds files. Constant data; safe from any thread.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vx {

// One value per selectable catalogue entry, in catalogue order.
enum TOutputProfile {
  opAvi,
  opDivX,
  opXviD,
  opAviUncompressed,
  opFlv,
  opMov,
  opMp4,
  opMpeg1,
  opMpeg2,
  opRealVideo,
  opSuperVideoCD,
  opSwf,
  opVideoCD,
  opWmv,
  op3gp,
  op3g2,
  opAac,
  opAsf,
  opAu,
  opM4a,
  opMp3,
  opOgg,
  opRealAudio,
  opWav,
  opWma,
  opIPhone,
  opIPod,
  opIPodTV,
  opIPodTouch,
  opZuneMpeg4,
  opZuneWmv,
  opArchosAV500,
  opArchosAV700,
  opBlackBerryMpeg4,
  opBlackBerryAvi,
  opBlackBerry3gp,
  opZenVision,
  opIRiverPMP100,
  opPsp,
  // Today's formats, after the described ones (ModernProfileTable).
  opMp4H264,
  opMp4Hevc,
  opWebmVp9,
  opWebmAv1,
  opMkv,
  opMkvCopy,
  opFlac,
  opOpus,
};

// The described profiles (ProfileTable), opAvi to opPsp.
inline constexpr std::size_t ProfileCount = 39;
// Today's formats (ModernProfileTable), opMp4H264 to opOpus.
inline constexpr std::size_t ModernProfileCount = 8;
inline constexpr std::size_t AllProfileCount = ProfileCount + ModernProfileCount;

struct TProfileRow {
  std::string_view Text;       // catalogue text, the key of every lookup
  std::string_view Extension;  // output extension, upper case, without the dot
  TOutputProfile Profile;
};

// One row per described profile, in enum order (ProfileTable[p].Profile == p).
extern const std::array<TProfileRow, ProfileCount> ProfileTable;

struct TModernProfileRow {
  std::string_view Text;
  std::string_view Extension;
  TOutputProfile Profile;
  // The entry keeps every audio track, the subtitles and the chapters of
  // its source, not one stream of each kind.
  bool KeepsAllStreams;
};

// One row per format of today, in enum order, shown after the described
// ones behind a separator (ModernProfileTable[i].Profile == opMp4H264 + i).
extern const std::array<TModernProfileRow, ModernProfileCount> ModernProfileTable;

// True for the formats of ModernProfileTable.
bool IsModernProfile(TOutputProfile profile);

// The KeepsAllStreams flag of a profile; false for every described one.
bool KeepsAllStreams(TOutputProfile profile);

// The line that divides the catalogue's groups: 14 blanks and 41 hyphens.
inline constexpr std::string_view CatalogueSeparator = "              -----------------------------------------";

// The described 43 items (39 profiles, 4 separators), a separator, and the
// formats of today. Stored settings select an item by its index, so the
// described items keep theirs and new ones only ever go at the end.
inline constexpr std::size_t CatalogueItemCount = 43 + 1 + ModernProfileCount;

// The output format list's items in display order: the profile texts with
// the separators between the groups.
extern const std::array<std::string_view, CatalogueItemCount> CatalogueItems;

// True when a list text is a separator (it contains 14 blanks and 4 hyphens);
// such a choice must be undone by reselecting the last real entry.
bool IsSeparatorText(std::string_view text);

// The table row whose text equals text exactly (case-sensitive), or none
// for a separator, an empty text or any other text.
std::optional<TProfileRow> FindProfile(std::string_view text);

// The upper-case output extension of a profile, e.g. "MP4".
std::string_view ProfileExtension(TOutputProfile profile);

// The catalogue text of a profile.
std::string_view ProfileText(TOutputProfile profile);

// The filter of the dialog that adds files: description|patterns pairs joined
// by "|", the whole text ending with "|". The first group is the default;
// the described groups come first, then the group of today's media files.
const std::string& InputFilter();

// The lower-case extensions (".avi", ...) of the filter's first group and of
// today's media files, each once, in the order they first appear: the files
// taken from a dropped folder. (".ape" and ".cue" stay in their own group, as
// in "All Supported Files".)
const std::vector<std::string>& AcceptedInputExtensions();

// Converts a "desc|patterns|desc|patterns|" filter into the
// "desc (p1 p2);;desc (p3)" form of the Qt file dialogs. Patterns separated
// by ";" (with or without following blanks) become blank-separated. An
// unpaired trailing description is dropped.
std::string ToQtFilter(std::string_view filter);

}  // namespace vx
