/*
 * Checks the fixed layout of the profile catalogue and the input file filter. The catalogue tests
 * walk CatalogueItems alongside ProfileTable and ModernProfileTable. They check where the
 * separators sit, that each item's index matches its profile, that each text's file pattern agrees
 * with its extension, and that FindProfile accepts only exact texts. The filter tests break
 * InputFilter's bar-joined name and pattern pairs apart with Split. They then check ToQtFilter's
 * Qt form and the extension list AcceptedInputExtensions takes from the filter.
 */
#include "profiles/Catalogue.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

namespace vx {
namespace {

// Cuts text at each occurrence of by and keeps empty pieces, so "a||b" split at "|" gives {"a",
// "", "b"} and an empty text gives one empty part.
std::vector<std::string> Split(std::string_view text, std::string_view by) {
  std::vector<std::string> parts;
  while (true) {
    const auto at = text.find(by);
    // When nothing is found, at is npos and substr takes the whole remainder, so the last piece is
    // stored before returning.
    parts.emplace_back(text.substr(0, at));
    if (at == std::string_view::npos) return parts;
    // Skips the separator itself, so the next piece starts right after it.
    text.remove_prefix(at + by.size());
  }
}

// The described items keep their indexes (stored settings select by index):
// 39 profiles and four separators, then a fifth separator and today's
// formats.
TEST(Catalogue, ListsProfilesInTableOrderWithFourSeparators) {
  // 39 profiles and 4 separators fill items 0 to 42, a fifth separator is item 43, and the modern
  // rows run from 44 to 51.
  ASSERT_EQ(CatalogueItems.size(), 52u);
  std::vector<std::size_t> separators;
  std::size_t profile = 0;
  // The profile counter advances only on non-separator items, so ProfileTable[profile] lines up
  // with the items once separators are skipped; item 15, just after the separator at 14, is
  // ProfileTable[14].
  for (std::size_t i = 0; i < 43; ++i) {
    if (CatalogueItems[i] == CatalogueSeparator) {
      separators.push_back(i);
      EXPECT_TRUE(IsSeparatorText(CatalogueItems[i]));
      EXPECT_FALSE(FindProfile(CatalogueItems[i]));
      continue;
    }
    ASSERT_LT(profile, ProfileTable.size());
    EXPECT_EQ(CatalogueItems[i], ProfileTable[profile].Text) << "item " << i;
    // Each profile's enum value equals its row in the table, so casting a profile gives its index.
    EXPECT_EQ(static_cast<std::size_t>(ProfileTable[profile].Profile), profile);
    EXPECT_FALSE(IsSeparatorText(CatalogueItems[i]));
    ++profile;
  }
  // 43 items minus the 4 separators leaves ProfileCount profiles.
  EXPECT_EQ(profile, ProfileCount);
  EXPECT_EQ(separators, (std::vector<std::size_t>{14, 17, 27, 34}));
  // The separator is 14 blanks followed by 41 dashes, which the next two checks confirm.
  EXPECT_EQ(CatalogueSeparator.size(), 55u);
  EXPECT_EQ(CatalogueSeparator.find_first_not_of(' '), 14u);
  EXPECT_EQ(CatalogueSeparator.find_first_not_of('-', 14), std::string_view::npos);
  EXPECT_EQ(CatalogueItems[28], "iPhone (*.mp4)");
  EXPECT_EQ(CatalogueItems[42], "PSP Video (*.mp4)");

  EXPECT_EQ(CatalogueItems[43], CatalogueSeparator);
  for (std::size_t i = 0; i < ModernProfileCount; ++i) {
    const TModernProfileRow& row = ModernProfileTable[i];
    EXPECT_EQ(CatalogueItems[44 + i], row.Text);
    // Modern enum values continue after ProfileCount, which is what lets IsModernProfile tell them
    // apart from the described ones.
    EXPECT_EQ(static_cast<std::size_t>(row.Profile), ProfileCount + i);
    EXPECT_TRUE(IsModernProfile(row.Profile));
    const auto found = FindProfile(row.Text);
    ASSERT_TRUE(found) << row.Text;
    EXPECT_EQ(found->Profile, row.Profile);
    EXPECT_EQ(found->Extension, row.Extension);
  }
  EXPECT_EQ(CatalogueItems[51], "Opus Audio (*.opus)");
  // opPsp is item 42, the last described profile, so it is the boundary case.
  EXPECT_FALSE(IsModernProfile(opPsp));
}

// Every modern container keeps all streams except the two audio formats, FLAC and OPUS.
TEST(Catalogue, TodaysContainersKeepAllStreamsAudioFormatsOne) {
  for (const TModernProfileRow& row : ModernProfileTable)
    EXPECT_EQ(KeepsAllStreams(row.Profile), row.Extension != "FLAC" && row.Extension != "OPUS") << row.Text;
  EXPECT_FALSE(KeepsAllStreams(opMp4));
}

// Every profile text names its file pattern, e.g. "(*.mpg)"; the table's
// extension must be that pattern's, or output files get the wrong suffix.
TEST(Catalogue, ExtensionMatchesThePatternInTheText) {
  std::vector<TProfileRow> rows(ProfileTable.begin(), ProfileTable.end());
  // Copies text, extension and profile from each modern row into a TProfileRow, so one loop checks
  // both tables.
  for (const TModernProfileRow& row : ModernProfileTable) rows.push_back({row.Text, row.Extension, row.Profile});
  for (const TProfileRow& row : rows) {
    // Lowercasing turns an extension such as "MP4" into the pattern "(*.mp4)" that the text must
    // end with.
    std::string lower(row.Extension);
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    const std::string suffix = "(*." + lower + ")";
    EXPECT_TRUE(row.Text.ends_with(suffix)) << row.Text;
    EXPECT_EQ(row.Extension, ProfileExtension(row.Profile));
    EXPECT_EQ(row.Text, ProfileText(row.Profile));
  }
}

// Lookup is by exact text: a change of case, a trailing blank, a missing pattern, an empty text or
// part of a separator finds nothing.
TEST(Catalogue, FindProfileNeedsTheExactText) {
  struct Case {
    std::string_view text;
    std::optional<TOutputProfile> profile;
    std::string_view extension;
  };
  const Case cases[] = {
      {"MPEG-1 Movie (*.mpg)", opMpeg1, "MPG"},
      {"Video CD (*.mpg)", opVideoCD, "MPG"},
      {"Super Video CD (*.mpg)", opSuperVideoCD, "MPG"},
      {"Zune WMV Windows Media Video (*.wmv)", opZuneWmv, "WMV"},
      {"BlackBerry 3GP Video (*.3gp)", opBlackBerry3gp, "3GP"},
      {"ASF - Advance Streaming Format (*.asf)", opAsf, "ASF"},
      {"iPod Touch (*.mp4)", opIPodTouch, "MP4"},
      {"ipod touch (*.mp4)", std::nullopt, ""},
      {"iPod Touch (*.mp4) ", std::nullopt, ""},
      {"iPod Touch", std::nullopt, ""},
      {"", std::nullopt, ""},
      {"              ----", std::nullopt, ""},
  };
  for (const Case& c : cases) {
    const auto row = FindProfile(c.text);
    ASSERT_EQ(row.has_value(), c.profile.has_value()) << '"' << c.text << '"';
    // The assertion above has already matched presence, so only found rows have fields to compare.
    if (!row) continue;
    EXPECT_EQ(row->Profile, *c.profile) << c.text;
    EXPECT_EQ(row->Extension, c.extension) << c.text;
  }
}

// The 24 described groups (1,156 characters) stay as they are; today's
// media files follow as a 25th group.
TEST(InputFilter, HasTwentyFourGroupsAndEndsWithBar) {
  const std::string& filter = InputFilter();
  ASSERT_TRUE(filter.ends_with("|"));
  // Dropping the final bar before splitting avoids an empty last part, leaving 50 parts, which is
  // 25 name and pattern pairs.
  const auto parts = Split(std::string_view(filter).substr(0, filter.size() - 1), "|");
  ASSERT_EQ(parts.size(), 50u);
  std::size_t described = 0;
  // Each of the 48 described parts counts its bar too, so the 24 described pairs must keep exactly
  // 1,156 characters.
  for (std::size_t i = 0; i < 48; ++i) described += parts[i].size() + 1;
  EXPECT_EQ(described, 1156u);
  EXPECT_EQ(parts[48], "Today's Media Files");
  // The today's-group text is wrapped in semicolons so each extension is matched as a whole entry;
  // ";*.ts;" cannot match inside "*.m2ts".
  for (const char* extension : {"mkv", "webm", "ts", "m2ts", "mts", "m4v", "flac", "opus", "ogv", "oga", "wv", "mka",
                                "3gp", "mxf", "dv", "y4m"})
    EXPECT_NE((";" + parts[49] + ";").find(std::string(";*.") + extension + ";"), std::string::npos) << extension;
  EXPECT_EQ(parts[0], "All Supported Files");
  EXPECT_TRUE(parts[1].starts_with("*.avi;*.mpeg;*.mpg;"));
  // The raw filter keeps the blank after this semicolon; ToQtFilter has to drop it.
  EXPECT_NE(parts[1].find(";*.mov; *.qt;"), std::string::npos) << "blank after semicolon kept";
  EXPECT_EQ(parts[1].find("*.ape"), std::string::npos);
  EXPECT_EQ(parts[1].find("*.cue"), std::string::npos);
  EXPECT_EQ(parts[22], "Monkey Audio Files (*.ape, *.cue)");
  EXPECT_EQ(parts[23], "*.ape;*.cue");
  EXPECT_EQ(parts[46], "Windows Media Files(*.wma, *.wmv, *.asf, *.asx)");
  EXPECT_EQ(parts[47], "*.wma;*.wmv;*.asf;*.asx");
}

TEST(InputFilter, ConvertsToQtFormWithBlankSeparatedPatterns) {
  // The Qt form is "Name (pattern pattern)" groups joined by ";;", one group per pair.
  const std::string qt = ToQtFilter(InputFilter());
  const auto groups = Split(qt, ";;");
  ASSERT_EQ(groups.size(), 25u);
  EXPECT_TRUE(groups[0].starts_with("All Supported Files (*.avi *.mpeg *.mpg *.mpa "));
  EXPECT_TRUE(groups[0].ends_with(" *.gif *.swf *.flv)"));
  EXPECT_NE(groups[0].find(" *.mov *.qt *.3gp "), std::string::npos);
  // Group names that already hold parentheses get a second pair appended, which is why the pattern
  // check looks for the last " (".
  EXPECT_EQ(groups[10], "Macromedia Flash Files (*.flv, *.swf) (*.flv *.swf)");
  EXPECT_EQ(groups[19], "RealMedia Files (*.rm, *.rmvb, *.ram, *.ra) (*.rm *.rmvb *.ram *.ra)");
  EXPECT_EQ(groups[23], "Windows Media Files(*.wma, *.wmv, *.asf, *.asx) (*.wma *.wmv *.asf *.asx)");
  // Qt reads the patterns between the last parentheses, split at blanks:
  // a leftover ";" or a double blank would make a pattern match nothing.
  for (const std::string& group : groups) {
    // The 2 skips the blank and the opening parenthesis; the closing one stays in patterns but
    // holds no ";" or blank.
    const std::string patterns = group.substr(group.rfind(" (") + 2);
    EXPECT_EQ(patterns.find(';'), std::string::npos) << group;
    EXPECT_EQ(patterns.find("  "), std::string::npos) << group;
  }
  EXPECT_TRUE(groups[24].starts_with("Today's Media Files (*.mkv *.mka *.webm *.ts "));
  // "; " becomes one blank, a name with no patterns after it is dropped, and an empty filter gives
  // an empty result.
  EXPECT_EQ(ToQtFilter("A|*.a; *.b|"), "A (*.a *.b)");
  EXPECT_EQ(ToQtFilter("A|*.a|B"), "A (*.a)");
  EXPECT_EQ(ToQtFilter(""), "");
}

// Dropped folders give the files of "All Supported Files" and of today's
// media files, each extension once, lower case; ".cue" (a track list, in the
// Monkey Audio group only) stays out.
TEST(InputFilter, AcceptedExtensionsJoinTheFirstAndTodaysGroups) {
  const std::vector<std::string>& extensions = AcceptedInputExtensions();
  const auto has = [&](std::string_view e) {
    return std::find(extensions.begin(), extensions.end(), e) != extensions.end();
  };
  for (const char* extension : {".avi", ".qt", ".flv", ".mkv", ".webm", ".opus", ".y4m"})
    EXPECT_TRUE(has(extension)) << extension;
  EXPECT_FALSE(has(".cue"));
  // Checks the once-only rule on one extension, counting exact matches.
  EXPECT_EQ(std::count(extensions.begin(), extensions.end(), ".mp4"), 1);
  for (const std::string& extension : extensions)
    EXPECT_TRUE(std::none_of(extension.begin(), extension.end(), [](unsigned char c) { return std::isupper(c); }))
        << extension;
}

}  // namespace
}  // namespace vx
