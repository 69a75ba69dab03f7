/*
 * Checks presets, the JSON files that store a user's output choices. PresetJson writes a TPreset.
 * ReadPreset parses the text back into a TPresetRead holding either the preset, plus the lists of
 * its format with its choices applied, or an error text. The tests cover a full round trip,
 * reading names the reader does not know or members that are absent, the exact wording of every
 * refusal, and the file-level refusals of ReadPresetFile. They also check numbers under a
 * decimal-comma locale and the escaping of JSON strings.
 */
#include "profiles/Preset.h"

#include <gtest/gtest.h>

#include <clocale>
#include <filesystem>
#include <fstream>
#include <string>

#include "profiles/JsonText.h"

namespace vx {
namespace {

// Formats are found by this exact catalogue text, so these must match a profile's text character
// for character.
constexpr const char* PresetAvi = "AVI - Audio Video Interleave (*.avi)";
constexpr const char* PresetMp3 = "MP3 - Mpeg Layer3 Audio (*.mp3)";

// Error and JSON texts are checked by a part they must contain, not in full.
bool PresetSays(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// An AVI preset with members added.
std::string PresetWith(const std::string& members) {
  // The members are inserted after the format with a comma before them, so they must be valid JSON
  // members without a leading comma.
  return std::string(R"({"vexlunePreset": 1, "format": ")") + PresetAvi + "\", " + members + "}";
}

// Every choice a preset can hold survives writing and reading, and sets the
// lists of its format.
TEST(PresetTest, WrittenPresetReadsBackWithItsChoices) {
  // Sets every preset field away from its default, so a field lost in writing or reading shows up.
  TPreset preset;
  preset.Format = PresetAvi;
  preset.Lists = {"H264", "2500 Kbps", "640 x 480", "25.0 fps", "mp3", "192 Kbps", "44100 Hz", "Mono"};
  preset.VolumePosition = 2;
  preset.Aspect = acWide;
  preset.Zoom = vzLetterBox;
  preset.KeepDates = false;
  preset.AutoDeinterlace = false;
  // -16 lies inside the accepted loudness range of -70 to -5 LUFS.
  preset.Loudness = -16;
  // The fields are kind, size in megabytes, then SSIM; only the field for the chosen kind is
  // meaningful.
  preset.Goal = TRowGoal{gkFitSize, 12.5, 0};
  preset.Overwrite = true;
  const TPresetRead read = ReadPreset(PresetJson(preset));
  ASSERT_TRUE(read.Preset) << read.Error;
  EXPECT_EQ(read.Preset->Format, PresetAvi);
  EXPECT_EQ(read.Preset->Lists, preset.Lists);
  EXPECT_EQ(read.Preset->VolumePosition, 2);
  EXPECT_EQ(read.Preset->Aspect, acWide);
  EXPECT_EQ(read.Preset->Zoom, vzLetterBox);
  EXPECT_EQ(read.Preset->KeepDates, false);
  EXPECT_EQ(read.Preset->AutoDeinterlace, false);
  EXPECT_EQ(read.Preset->Loudness, -16);
  ASSERT_TRUE(read.Preset->Goal);
  EXPECT_EQ(read.Preset->Goal->Kind, gkFitSize);
  EXPECT_EQ(read.Preset->Goal->SizeMB, 12.5);
  EXPECT_EQ(read.Preset->Overwrite, true);
  // The format text is resolved to a profile, and the lists are filled for it with the preset's
  // choices.
  EXPECT_EQ(read.Choices.Profile, opAvi);
  const TListTexts texts = ListTexts(read.Choices.Lists);
  EXPECT_EQ(texts.VideoCodec, "H264");
  EXPECT_EQ(texts.VideoSize, "640 x 480");
  EXPECT_EQ(texts.AudioChannels, "Mono");
  // The aspect acWide selects the "16:9" item of the aspect list.
  EXPECT_EQ(read.Choices.Lists.AspectRatio.Text(), "16:9");
  EXPECT_TRUE(PresetSays(PresetJson(preset), "\"volume\": \"160%\""));
  // The spacing of the written JSON is compared literally, so a layout change in PresetJson breaks
  // these texts.
  EXPECT_TRUE(PresetSays(PresetJson(preset), "\"resultGoal\": { \"fitSizeMB\": 12.5 }"));

  // The other goals, no normalising and keeping existing files: "off" is
  // written as false, so that it replaces the reader's choice.
  const struct {
    // The goal written into the preset.
    TRowGoal goal;
    // The loudness written with it; 0 is expected to be written as false.
    double lufs;
    // A part the written JSON must contain.
    std::string written;
  } others[] = {
      {{gkMatchSsim, 0, 0.98}, -23, "\"loudness\": -23,\n  \"resultGoal\": { \"matchSsim\": 0.98 }"},
      {{gkNone, 0, 0}, 0, "\"loudness\": false,\n  \"resultGoal\": false"},
      {{gkFitSize, 1e6, 0}, -70, "\"loudness\": -70,\n  \"resultGoal\": { \"fitSizeMB\": 1000000 }"},
      {{gkFitSize, 0.1, 0}, -5, "\"resultGoal\": { \"fitSizeMB\": 0.1 }"},
  };
  // Covers the range edges -70 LUFS and 1000000 MB, the smallest size 0.1 MB, and gkNone. gkNone
  // is written as false yet reads back as a goal of kind gkNone.
  for (const auto& other : others) {
    preset.Goal = other.goal;
    preset.Loudness = other.lufs;
    // Overwrite false must be written out and read back as false, not left absent.
    preset.Overwrite = false;
    const std::string json = PresetJson(preset);
    EXPECT_TRUE(PresetSays(json, other.written)) << json;
    const TPresetRead again = ReadPreset(json);
    ASSERT_TRUE(again.Preset) << again.Error;
    ASSERT_TRUE(again.Preset->Goal);
    EXPECT_EQ(again.Preset->Goal->Kind, other.goal.Kind) << json;
    EXPECT_EQ(again.Preset->Goal->SizeMB, other.goal.SizeMB) << json;
    EXPECT_EQ(again.Preset->Goal->Ssim, other.goal.Ssim) << json;
    EXPECT_EQ(again.Preset->Loudness, other.lufs) << json;
    EXPECT_EQ(again.Preset->Overwrite, false) << json;
  }
}

// Later versions add choices: names this one does not know are passed
// over, at the top and among the lists; lists left out keep the format's
// defaults, and an audio format's emptied video lists may be written empty.
TEST(PresetTest, UnknownNamesAreIgnoredAndMissingListsKeepDefaults) {
  const TPresetRead read = ReadPreset(R"json({
    "vexlunePreset": 3,
    "format": "MP3 - Mpeg Layer3 Audio (*.mp3)",
    "fitToSize": {"megabytes": 700, "passes": [1, 2]},
    "loudness": -23.5e0,
    "resultGoal": {"matchSsim": 0.95, "samples": 8},
    "measureQuality": true,
    "comment": "caf\u00e9 \ud83c\udfb5",
    "lists": {"audioQuality": "320 Kbps", "videoCodec": "", "subtitles": null}
  })json");
  ASSERT_TRUE(read.Preset) << read.Error;
  const TListTexts texts = ListTexts(read.Choices.Lists);
  EXPECT_EQ(texts.AudioBitrate, "320 Kbps");
  // No "audioCodec" member is given, so the MP3 format's own default stays selected.
  EXPECT_EQ(texts.AudioCodec, "mp3");        // the format's default
  EXPECT_EQ(texts.AudioChannels, "Stereo");  // the list's start
  // An empty text is accepted for a video list that the MP3 format leaves empty.
  EXPECT_EQ(texts.VideoCodec, "");
  // Members that are absent leave the optional fields empty, so the reader keeps its current
  // choices.
  EXPECT_FALSE(read.Preset->VolumePosition);
  EXPECT_FALSE(read.Preset->KeepDates);
  EXPECT_FALSE(read.Preset->Overwrite);
  EXPECT_EQ(read.Preset->Loudness, -23.5);
  ASSERT_TRUE(read.Preset->Goal);
  EXPECT_EQ(read.Preset->Goal->Kind, gkMatchSsim);
  EXPECT_EQ(read.Preset->Goal->Ssim, 0.95);

  // A preset written before the loudness, the result goal and overwriting
  // were kept: the reader keeps its own.
  const TPresetRead old = ReadPreset(std::string(R"({"vexlunePreset": 1, "format": ")") + PresetAvi +
                                     R"(", "lists": {"videoCodec": "H264"}, "volume": "100%", "keepDates": true})");
  // The older preset sets only a volume, keepDates and one list, and is still read.
  ASSERT_TRUE(old.Preset) << old.Error;
  EXPECT_FALSE(old.Preset->Loudness);
  EXPECT_FALSE(old.Preset->Goal);
  EXPECT_FALSE(old.Preset->Overwrite);
  // The volume text "100%" reads as position 5.
  EXPECT_EQ(old.Preset->VolumePosition, 5);
}

// Every malformed preset must be refused with a message containing a given part. Parse errors give
// the line and column. Range errors repeat the value and the allowed range: loudness from -70 to
// -5, sizes from 0.1 to 1000000 MB, and an SSIM strictly between 0.5 and 1.
TEST(PresetTest, RefusalsSayWhy) {
  // The catalogue's separator row is not a format and must be refused like an unknown one.
  const std::string separator = "              -----------------------------------------";
  const struct {
    // The preset text to read.
    std::string json;
    // A part the error text must contain.
    std::string said;
  } cases[] = {
      {"", "not JSON text (line 1, column 1: the text ends where a value was expected)"},
      {"{\"vexlunePreset\": 1,\n \"format\": \"x\",}", "line 2, column 16: expected a member name"},
      {"{\"vexlunePreset\": 1} {}", "text after the end"},
      {"{\"a\": \"\x01\"}", "control character"},
      {std::string(100, '[') + std::string(100, ']'), "nested too deep"},
      {"[1, 2]", "its JSON is no object"},
      {R"j({"format": "AVI - Audio Video Interleave (*.avi)"})j", "without the \"vexlunePreset\" marker"},
      {R"({"vexlunePreset": "1", "format": "x"})", "must be a version number"},
      {R"({"vexlunePreset": 1})", "names no output format"},
      {R"({"vexlunePreset": 1, "format": 7})", "\"format\" must be a text"},
      // A format this version lacks, and a separator line of the list.
      {R"json({"vexlunePreset": 1, "format": "AV1 - Tomorrow Video (*.avi)"})json",
       "for the output format \"AV1 - Tomorrow Video (*.avi)\", which this version of Vexlune does not have"},
      {R"({"vexlunePreset": 1, "format": ")" + separator + "\"}", "which this version of Vexlune does not have"},
      // Items the format's lists lack; item texts are exact.
      {std::string(R"({"vexlunePreset": 1, "format": ")") + PresetAvi + R"(", "lists": {"videoCodec": "XVID"}})",
       "it chooses \"XVID\" in the video codec list, which \"" + std::string(PresetAvi) +
           "\" does not offer (it offers \"MPEG4\", \"H264\")"},
      {std::string(R"({"vexlunePreset": 1, "format": ")") + PresetAvi + R"(", "lists": {"audioQuality": "128 kbps"}})",
       "\"128 kbps\" in the audio quality list"},
      {std::string(R"({"vexlunePreset": 1, "format": ")") + PresetMp3 + R"(", "lists": {"videoSize": "640 x 480"}})",
       "the format leaves that list empty"},
      {std::string(R"({"vexlunePreset": 1, "format": ")") + PresetAvi + R"(", "lists": {"channels": "Both"}})",
       "(it offers \"Stereo\", \"Mono\")"},
      {std::string(R"({"vexlunePreset": 1, "format": ")") + PresetAvi + R"(", "lists": {"channels": 2}})",
       "\"lists.channels\" must be a text"},
      {std::string(R"({"vexlunePreset": 1, "format": ")") + PresetAvi + R"(", "lists": ["H264"]})",
       "\"lists\" must be an object"},
      {std::string(R"({"vexlunePreset": 1, "format": ")") + PresetAvi + R"(", "volume": "250%"})",
       "\"volume\" is \"250%\", which is none of \"200%\""},
      {std::string(R"({"vexlunePreset": 1, "format": ")") + PresetAvi + R"(", "aspect": "2.35"})",
       "none of \"Original\", \"4:3\", \"16:9\""},
      {std::string(R"({"vexlunePreset": 1, "format": ")") + PresetAvi + R"(", "videoZoom": "Zoom"})",
       "none of \"None\", \"LetterBox\""},
      {std::string(R"({"vexlunePreset": 1, "format": ")") + PresetAvi + R"(", "keepDates": "yes"})",
       "\"keepDates\" must be true or false"},
      // The loudness, the result goal and overwriting: the window's and the
      // batch tool's ranges.
      {PresetWith(R"("loudness": "-16 LUFS")"), "\"loudness\" must be a target in LUFS (a number from -70 to -5"},
      {PresetWith(R"("loudness": true)"), "or false for none"},
      {PresetWith(R"("loudness": -3)"), "\"loudness\" is -3, which is not a target from -70 to -5 LUFS"},
      {PresetWith(R"("loudness": -70.5)"), "\"loudness\" is -70.5, which is not a target"},
      {PresetWith(R"("loudness": 0)"), "\"loudness\" is 0, which is not a target"},
      {PresetWith(R"("resultGoal": "Fit to 25 MB")"),
       "\"resultGoal\" must be an object such as {\"fitSizeMB\": 25} or {\"matchSsim\": 0.98}, or false"},
      {PresetWith(R"("resultGoal": true)"), "\"resultGoal\" must be an object"},
      {PresetWith(R"("resultGoal": {"fitSizeMB": 25, "matchSsim": 0.98})"),
       "either \"fitSizeMB\" or \"matchSsim\", not both"},
      {PresetWith(R"("resultGoal": {"megabytes": 25})"),
       "\"resultGoal\" holds neither \"fitSizeMB\" nor \"matchSsim\""},
      {PresetWith(R"("resultGoal": {"fitSizeMB": "25"})"), "\"resultGoal.fitSizeMB\" must be a size in megabytes"},
      {PresetWith(R"("resultGoal": {"fitSizeMB": 0.05})"),
       "\"resultGoal.fitSizeMB\" is 0.05, which is not a size from 0.1 to 1000000 MB"},
      {PresetWith(R"("resultGoal": {"fitSizeMB": 2e6})"), "is 2000000, which is not a size"},
      {PresetWith(R"("resultGoal": {"matchSsim": null})"), "\"resultGoal.matchSsim\" must be an SSIM"},
      {PresetWith(R"("resultGoal": {"matchSsim": 1})"),
       "\"resultGoal.matchSsim\" is 1, which is not an SSIM above 0.5 and below 1"},
      {PresetWith(R"("resultGoal": {"matchSsim": 0.5})"), "is 0.5, which is not an SSIM"},
      {PresetWith(R"("overwrite": 1)"), "\"overwrite\" must be true or false"},
      {PresetWith(R"("loudness": -16, "format": 1e999)"), "a number too large or too small to be read"},
  };
  // The last case puts an out-of-range number in "format". Its expected message shows that the
  // number error is reported before the type of "format" is checked.
  for (const auto& c : cases) {
    const TPresetRead read = ReadPreset(c.json);
    EXPECT_FALSE(read.Preset) << c.json;
    EXPECT_TRUE(PresetSays(read.Error, c.said)) << c.json << "\n  gave: " << read.Error;
  }
}

// Checks refusals that come before any JSON is read: a missing file, a folder, and a file one byte
// over the size limit.
TEST(PresetTest, FilesThatCannotBeReadAreRefused) {
  const std::filesystem::path folder = std::filesystem::temp_directory_path() / "vexlune-preset-test";
  // Clearing the folder first means files left over from an earlier run cannot change the results.
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  EXPECT_TRUE(PresetSays(ReadPresetFile(folder / "missing.json").Error, "cannot be read"));
  // A directory path gives exactly this error text.
  EXPECT_EQ(ReadPresetFile(folder).Error, "it is not a file");
  {
    std::ofstream big(folder / "big.json");
    // One byte over PresetSizeLimit_bytes, made of spaces only, must be refused as too large even
    // though it holds no JSON error.
    big << std::string(PresetSizeLimit_bytes + 1, ' ');
  }
  EXPECT_TRUE(PresetSays(ReadPresetFile(folder / "big.json").Error, "too large"));
  {
    // The inner scope closes the stream, so the file is complete before ReadPresetFile opens it.
    std::ofstream good(folder / "good.json");
    TPreset preset;
    preset.Format = PresetMp3;
    good << PresetJson(preset);
  }
  // Passing this check shows that a default preset with only a format set is accepted.
  EXPECT_TRUE(ReadPresetFile(folder / "good.json").Preset);
  std::filesystem::remove_all(folder);
}

// The window runs in the user's locale: under one whose decimal point is a
// comma, a preset's numbers and the goal list's sizes still read and write
// with a '.'.
TEST(PresetTest, NumbersKeepTheirPointUnderACommaLocale) {
  // The destructor restores the saved LC_NUMERIC setting on every way out of the test, a skip
  // included.
  struct TNumericLocale {
    std::string Saved = std::setlocale(LC_NUMERIC, nullptr);
    ~TNumericLocale() { std::setlocale(LC_NUMERIC, Saved.c_str()); }
  } restore;
  bool comma = false;
  // setlocale returns null for a locale that is not installed. A locale is used only if its
  // decimal point really is a comma.
  for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "fr_FR.utf8", "nl_NL.UTF-8", "ru_RU.UTF-8"})
    if (std::setlocale(LC_NUMERIC, name) && std::string(std::localeconv()->decimal_point) == ",") {
      comma = true;
      break;
    }
  // Without such a locale the test cannot show anything and is skipped rather than passed.
  if (!comma) GTEST_SKIP() << "no locale with a decimal comma is installed";
  TPreset preset;
  preset.Format = PresetAvi;
  preset.Loudness = -23;
  preset.Goal = TRowGoal{gkMatchSsim, 0, 0.985};
  const std::string json = PresetJson(preset);
  // The SSIM must be written with a '.' even though the C locale now uses a comma.
  EXPECT_TRUE(PresetSays(json, "\"matchSsim\": 0.985")) << json;
  const TPresetRead read = ReadPreset(json);
  ASSERT_TRUE(read.Preset) << read.Error;
  ASSERT_TRUE(read.Preset->Goal);
  EXPECT_EQ(read.Preset->Goal->Ssim, 0.985);
  // FitSizeText writes no trailing zeros, so 8 gives "Fit to 8 MB".
  EXPECT_EQ(FitSizeText(12.5), "Fit to 12.5 MB");
  EXPECT_EQ(FitSizeText(8), "Fit to 8 MB");
  // GoalFromText must parse the same text back to 12.5 under the comma locale.
  const std::optional<TRowGoal> typed = GoalFromText(FitSizeText(12.5));
  ASSERT_TRUE(typed);
  EXPECT_EQ(typed->SizeMB, 12.5);
}

// Quotes, backslashes, a newline, a tab, a control byte and multi-byte UTF-8 must all survive
// JsonQuoted followed by ParseJson unchanged.
TEST(PresetTest, JsonTextsRoundTrip) {
  const std::string text = "a \"quoted\" back\\slash\nline\ttab\x01 caf\xc3\xa9";
  std::string error;
  const auto value = ParseJson(JsonQuoted(text), error);
  ASSERT_TRUE(value) << error;
  EXPECT_EQ(value->String, text);
}

}  // namespace
}  // namespace vx
