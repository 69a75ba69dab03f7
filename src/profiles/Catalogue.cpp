/*
 * Builds the output format catalogue and the add-files filter from constant tables. ProfileTable
 * holds the described formats and ModernProfileTable holds today's formats. Both are reached by
 * enum value, so each row's place must match its enum value. BuildCatalogueItems merges the two
 * tables into the display list, putting a separator after each group end. FindProfile maps a list
 * text back to its row. InputFilter and AcceptedInputExtensions are function-local statics, built
 * on their first call and then reused. ToQtFilter turns the "|"-separated filter into the form Qt
 * dialogs take.
 */
#include "profiles/Catalogue.h"

#include <algorithm>
#include <vector>

#include "profiles/Text.h"

namespace vx {

// ProfileExtension and ProfileText index this table by enum value, so a row must never be
// inserted, removed or reordered out of enum order.
constexpr std::array<TProfileRow, ProfileCount> ProfileTable = {{
    {"AVI - Audio Video Interleave (*.avi)", "AVI", opAvi},
    {"AVI - DivX Video (*.avi)", "AVI", opDivX},
    {"AVI - XviD Video (*.avi)", "AVI", opXviD},
    {"AVI - Uncompress (*.avi)", "AVI", opAviUncompressed},
    {"FLV - Flash Video (*.flv)", "FLV", opFlv},
    {"MOV - QuickTime Video (*.mov)", "MOV", opMov},
    {"MP4 - MPEG4 Video (*.mp4)", "MP4", opMp4},
    {"MPEG-1 Movie (*.mpg)", "MPG", opMpeg1},
    {"MPEG-2 Movie (*.mpg)", "MPG", opMpeg2},
    {"RM - Real Video (*.rm)", "RM", opRealVideo},
    {"Super Video CD (*.mpg)", "MPG", opSuperVideoCD},
    {"SWF - Flash Swf (*.swf)", "SWF", opSwf},
    {"Video CD (*.mpg)", "MPG", opVideoCD},
    {"WMV - Windows Media Video (*.wmv)", "WMV", opWmv},
    {"3GP - Mobile Video Format (*.3gp)", "3GP", op3gp},
    {"3G2 - Mobile Video Format (*.3g2)", "3G2", op3g2},
    {"AAC - Advance Audio Coding (*.aac)", "AAC", opAac},
    {"ASF - Advance Streaming Format (*.asf)", "ASF", opAsf},
    {"AU - SUN Audio (*.au)", "AU", opAu},
    {"M4A - Mpeg4 Audio File (*.m4a)", "M4A", opM4a},
    {"MP3 - Mpeg Layer3 Audio (*.mp3)", "MP3", opMp3},
    {"OGG - Ogg Vorbis Audio (*.ogg)", "OGG", opOgg},
    {"RA - Real Audio (*.ra)", "RA", opRealAudio},
    {"WAV - Waveform Audio (*.wav)", "WAV", opWav},
    {"WMA - Windows Media Audio (*.wma)", "WMA", opWma},
    {"iPhone (*.mp4)", "MP4", opIPhone},
    {"iPod (*.mp4)", "MP4", opIPod},
    {"iPod Video For TV (*.mp4)", "MP4", opIPodTV},
    {"iPod Touch (*.mp4)", "MP4", opIPodTouch},
    {"Zune Mpeg4 Video (*.mp4)", "MP4", opZuneMpeg4},
    {"Zune WMV Windows Media Video (*.wmv)", "WMV", opZuneWmv},
    {"Archos AV500/GMini402 (*.avi)", "AVI", opArchosAV500},
    {"Archos AV700 (*.avi)", "AVI", opArchosAV700},
    {"BlackBerry MPEG-4 Video (*.mp4)", "MP4", opBlackBerryMpeg4},
    {"BlackBerry AVI Video (*.avi)", "AVI", opBlackBerryAvi},
    {"BlackBerry 3GP Video (*.3gp)", "3GP", opBlackBerry3gp},
    {"Creative Zen Vision (*.avi)", "AVI", opZenVision},
    {"iRiver PMP100 (*.avi)", "AVI", opIRiverPMP100},
    {"PSP Video (*.mp4)", "MP4", opPsp},
}};

// clang-format off
constexpr std::array<TModernProfileRow, ModernProfileCount> ModernProfileTable = {{
    // text                                      extension  profile     keeps all streams
    {"MP4 - H.264 Video (*.mp4)",               "MP4",     opMp4H264,  true},
    {"MP4 - H.265 HEVC Video (*.mp4)",          "MP4",     opMp4Hevc,  true},
    {"WebM - VP9 Video (*.webm)",               "WEBM",    opWebmVp9,  true},
    {"WebM - AV1 Video (*.webm)",               "WEBM",    opWebmAv1,  true},
    {"MKV - Matroska Video (*.mkv)",            "MKV",     opMkv,      true},
    {"MKV - Matroska, Streams Copied (*.mkv)",  "MKV",     opMkvCopy,  true},
    {"FLAC - Free Lossless Audio (*.flac)",     "FLAC",    opFlac,     false},
    {"Opus Audio (*.opus)",                     "OPUS",    opOpus,     false},
}};
// clang-format on

namespace {

// The profiles after which the catalogue shows a separator: the ends of the
// general video, mobile video, audio, phone/player and other device groups.
// The last one leads to today's formats.
constexpr std::array<TOutputProfile, 5> GroupEnds = {opWmv, op3g2, opWma, opZuneWmv, opPsp};

// Walks the described rows in order and writes a separator after each profile found in GroupEnds,
// then appends the modern rows. That gives 39 texts + 5 separators + 8 = 52 items, which must
// equal CatalogueItemCount. The fifth separator, after opPsp, is the one that sets today's formats
// apart.
constexpr std::array<std::string_view, CatalogueItemCount> BuildCatalogueItems() {
  std::array<std::string_view, CatalogueItemCount> items{};
  std::size_t at = 0;
  for (const TProfileRow& row : ProfileTable) {
    items[at++] = row.Text;
    if (std::find(GroupEnds.begin(), GroupEnds.end(), row.Profile) != GroupEnds.end()) {
      items[at++] = CatalogueSeparator;
    }
  }
  // Modern rows get no separators between them.
  for (const TModernProfileRow& row : ModernProfileTable) items[at++] = row.Text;
  return items;
}

// Converts a modern row into the shared TProfileRow shape and drops KeepsAllStreams. Returns
// nothing for described profiles, so callers fall back to ProfileTable.
std::optional<TProfileRow> ModernRow(TOutputProfile profile) {
  if (!IsModernProfile(profile)) return std::nullopt;
  // For example, opMkv (43) minus opMp4H264 (39) gives index 4, the MKV row. This relies on the
  // modern enum values being contiguous and in table order.
  const TModernProfileRow& row = ModernProfileTable.at(static_cast<std::size_t>(profile - opMp4H264));
  return TProfileRow{row.Text, row.Extension, row.Profile};
}

// Separator texts all contain this marker; profile texts never do.
constexpr std::string_view SeparatorMarker = "              ----";

// One dialog filter entry: the text shown to the user and its ';'-joined wildcard patterns.
struct TFilterGroup {
  std::string_view Description;
  std::string_view Patterns;
};

// The patterns keep the blanks that follow some semicolons; the dialog text
// must stay exactly as it is.
constexpr std::array<TFilterGroup, 24> FilterGroups = {{
    {"All Supported Files",
     "*.avi;*.mpeg;*.mpg;*.mpa;*.m1v;*.mv2;*.wma;*.wmv;*.asf;*.asx;*.mov; *.qt;*.3gp;*.3g2;*.mp3;"
     "*.mp2;*.ogg;*.aac;*.mp4;*.m4a;*.rm;*.rmvb;*.ram;*.ra;*.vob; *.dat;*.cda;*.dv; *.dif;*.wav; "
     "*.au; *.aiff;*.mjpg; *.mjpeg;*.ac3; *.gif; *.swf; *.flv"},
    {"3GPP Files (*.3gp)", "*.3gp"},
    {"3GPP2 Files (*.3g2)", "*.3g2"},
    {"AAC Files (*.aac)", "*.aac"},
    {"AC3 Files (*.ac3)", "*.ac3"},
    {"Audio CD Files (*.cda)", "*.cda"},
    {"AVI Files (*.avi)", "*.avi"},
    {"DV Video Files (*.dv, *.dif)", "*.dv;*.dif"},
    {"DVD VOB Files (*.vob)", "*.vob"},
    {"GIF Animated Files (*.gif)", "*.gif"},
    {"Macromedia Flash Files (*.flv, *.swf)", "*.flv; *.swf"},
    {"Monkey Audio Files (*.ape, *.cue)", "*.ape;*.cue"},
    {"MJpeg Video Files (*.mjpg, *.mjpeg)", "*.mjpg; *.mjpeg"},
    {"MP2 Files (*.mp2)", "*.mp2"},
    {"MP3 Files (*.mp3)", "*.mp3"},
    {"MPEG Files (*.mpeg, *.mpg, *.mpa, *.m1v, *.mv2)", "*.mpeg;*.mpg;*.mpa;*.m1v;*.mv2"},
    {"MPEG-4 Files (*.mp4)", "*.mp4"},
    {"MPEG-4 Audio Files (*.m4a, *.mp4)", "*.m4a; *.mp4"},
    {"Ogg Vorbis Files (*.ogg)", "*.ogg"},
    {"RealMedia Files (*.rm, *.rmvb, *.ram, *.ra)", "*.rm; *.rmvb; *.ram; *.ra"},
    {"QuickTime Files (*.mov, *.qt)", "*.mov; *.qt"},
    {"VCD DAT Files (*.dat)", "*.dat"},
    {"WAV Files (*.wav, *.au, *.aiff)", "*.wav; *.au; *.aiff"},
    {"Windows Media Files(*.wma, *.wmv, *.asf, *.asx)", "*.wma;*.wmv;*.asf;*.asx"},
}};

// The containers of today that the libraries open, after the described
// groups so that those keep their places.
constexpr TFilterGroup TodaysMediaGroup = {
    "Today's Media Files",
    "*.mkv;*.mka;*.webm;*.ts;*.m2ts;*.mts;*.m2t;*.mp4;*.m4v;*.m4a;*.mov;*.3gp;*.3g2;*.flac;*.opus;*.ogg;*.ogv;"
    "*.oga;*.wv;*.mxf;*.dv;*.y4m;*.avi;*.wav;*.aif;*.aiff;*.caf;*.mp3;*.aac;*.ac3;*.eac3;*.amr;*.ape;*.mpg;*.mpeg;"
    "*.vob;*.wmv;*.wma;*.asf;*.flv"};

}  // namespace

// Computed at compile time, so the display list costs nothing at startup.
constexpr std::array<std::string_view, CatalogueItemCount> CatalogueItems = BuildCatalogueItems();

// This is a substring test, not an equality test, so any text holding the 14 blanks and four
// hyphens counts as a separator, whatever its length.
bool IsSeparatorText(std::string_view text) { return text.find(SeparatorMarker) != std::string_view::npos; }

// This range test only holds while opMp4H264 and opOpus stay the first and last modern enum
// values.
bool IsModernProfile(TOutputProfile profile) { return profile >= opMp4H264 && profile <= opOpus; }

// The && short-circuits, so a described profile never reaches the table lookup with a negative
// index.
bool KeepsAllStreams(TOutputProfile profile) {
  return IsModernProfile(profile) &&
         ModernProfileTable.at(static_cast<std::size_t>(profile - opMp4H264)).KeepsAllStreams;
}

// Exact, case-sensitive comparison, described rows first; the first match wins. Separators and
// unknown texts fall through to nullopt.
std::optional<TProfileRow> FindProfile(std::string_view text) {
  for (const TProfileRow& row : ProfileTable) {
    if (row.Text == text) return row;
  }
  for (const TModernProfileRow& row : ModernProfileTable) {
    if (row.Text == text) return TProfileRow{row.Text, row.Extension, row.Profile};
  }
  return std::nullopt;
}

std::string_view ProfileExtension(TOutputProfile profile) {
  if (const auto row = ModernRow(profile)) return row->Extension;
  // std::array::at throws std::out_of_range for a value past opPsp that is not modern.
  return ProfileTable.at(static_cast<std::size_t>(profile)).Extension;
}

std::string_view ProfileText(TOutputProfile profile) {
  if (const auto row = ModernRow(profile)) return row->Text;
  return ProfileTable.at(static_cast<std::size_t>(profile)).Text;
}

// Built once on the first call and returned by reference from then on. Each group adds
// "description|patterns|", so the whole text ends with "|".
const std::string& InputFilter() {
  static const std::string filter = [] {
    std::string text;
    for (const TFilterGroup& group : FilterGroups) {
      text.append(group.Description).append("|").append(group.Patterns).append("|");
    }
    // The today's-media group goes last so that the described groups keep their positions in the
    // dialog.
    text.append(TodaysMediaGroup.Description).append("|").append(TodaysMediaGroup.Patterns).append("|");
    return text;
  }();
  return filter;
}

// Only the "All Supported Files" group and the today's-media group are scanned. Extensions found
// only in other groups, such as ".ape" and ".cue", are not accepted.
const std::vector<std::string>& AcceptedInputExtensions() {
  static const std::vector<std::string> extensions = [] {
    std::vector<std::string> found;
    auto add = [&](std::string_view patterns) {
      while (!patterns.empty()) {
        const auto semicolon = patterns.find(';');
        // Trim removes the blanks that follow some semicolons, so " *.qt" yields "*.qt".
        const std::string_view pattern = Trim(patterns.substr(0, semicolon));
        // The size test skips a bare "*" and empty pieces. For example, "*.AVI" becomes ".avi".
        if (pattern.size() > 1 && pattern.front() == '*') {
          std::string extension = LowerCase(pattern.substr(1));
          // A linear search keeps first-seen order and drops duplicates; ".mp4" appears in both
          // groups but is stored once.
          if (std::find(found.begin(), found.end(), extension) == found.end()) found.push_back(std::move(extension));
        }
        if (semicolon == std::string_view::npos) break;
        patterns.remove_prefix(semicolon + 1);
      }
    };
    // Group order sets the result order: the described extensions come before the added ones.
    add(FilterGroups.front().Patterns);
    add(TodaysMediaGroup.Patterns);
    return found;
  }();
  return extensions;
}

// For example, "AVI Files (*.avi)|*.avi|DV|*.dv;*.dif|" splits into four parts and becomes "AVI
// Files (*.avi) (*.avi);;DV (*.dv *.dif)".
std::string ToQtFilter(std::string_view filter) {
  std::vector<std::string_view> parts;
  while (!filter.empty()) {
    const auto bar = filter.find('|');
    // The trailing "|" leaves an empty remainder, which ends the loop without adding an empty
    // part.
    parts.push_back(filter.substr(0, bar));
    if (bar == std::string_view::npos) break;
    filter.remove_prefix(bar + 1);
  }
  std::string result;
  // Parts are read in description/patterns pairs; an odd last part has no patterns and is skipped.
  for (std::size_t i = 0; i + 1 < parts.size(); i += 2) {
    if (!result.empty()) result += ";;";
    result.append(parts[i]).append(" (");
    std::string_view patterns = parts[i + 1];
    bool first = true;
    while (true) {
      const auto semicolon = patterns.find(';');
      const std::string_view pattern = Trim(patterns.substr(0, semicolon));
      // Empty pieces, as from ";;" or a trailing ';', add nothing and no extra blank.
      if (!pattern.empty()) {
        if (!first) result += ' ';
        result.append(pattern);
        first = false;
      }
      if (semicolon == std::string_view::npos) break;
      patterns.remove_prefix(semicolon + 1);
    }
    result += ')';
  }
  return result;
}

}  // namespace vx
