#include "profiles/Preset.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "profiles/JsonText.h"

namespace vx {
namespace {

constexpr const char* PresetAvi = "AVI - Audio Video Interleave (*.avi)";
constexpr const char* PresetMp3 = "MP3 - Mpeg Layer3 Audio (*.mp3)";

bool PresetSays(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Every choice a preset can hold survives writing and reading, and sets the
// lists of its format.
TEST(PresetTest, WrittenPresetReadsBackWithItsChoices) {
  TPreset preset;
  preset.Format = PresetAvi;
  preset.Lists = {"H264", "2500 Kbps", "640 x 480", "25.0 fps", "mp3", "192 Kbps", "44100 Hz", "Mono"};
  preset.VolumePosition = 2;
  preset.Aspect = acWide;
  preset.Zoom = vzLetterBox;
  preset.KeepDates = false;
  preset.AutoDeinterlace = false;
  const TPresetRead read = ReadPreset(PresetJson(preset));
  ASSERT_TRUE(read.Preset) << read.Error;
  EXPECT_EQ(read.Preset->Format, PresetAvi);
  EXPECT_EQ(read.Preset->Lists, preset.Lists);
  EXPECT_EQ(read.Preset->VolumePosition, 2);
  EXPECT_EQ(read.Preset->Aspect, acWide);
  EXPECT_EQ(read.Preset->Zoom, vzLetterBox);
  EXPECT_EQ(read.Preset->KeepDates, false);
  EXPECT_EQ(read.Preset->AutoDeinterlace, false);
  EXPECT_EQ(read.Choices.Profile, opAvi);
  const TListTexts texts = ListTexts(read.Choices.Lists);
  EXPECT_EQ(texts.VideoCodec, "H264");
  EXPECT_EQ(texts.VideoSize, "640 x 480");
  EXPECT_EQ(texts.AudioChannels, "Mono");
  EXPECT_EQ(read.Choices.Lists.AspectRatio.Text(), "16:9");
  EXPECT_TRUE(PresetSays(PresetJson(preset), "\"volume\": \"160%\""));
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
    "measureQuality": true,
    "comment": "caf\u00e9 \ud83c\udfb5",
    "lists": {"audioQuality": "320 Kbps", "videoCodec": "", "subtitles": null}
  })json");
  ASSERT_TRUE(read.Preset) << read.Error;
  const TListTexts texts = ListTexts(read.Choices.Lists);
  EXPECT_EQ(texts.AudioBitrate, "320 Kbps");
  EXPECT_EQ(texts.AudioCodec, "mp3");        // the format's default
  EXPECT_EQ(texts.AudioChannels, "Stereo");  // the list's start
  EXPECT_EQ(texts.VideoCodec, "");
  EXPECT_FALSE(read.Preset->VolumePosition);
  EXPECT_FALSE(read.Preset->KeepDates);
}

TEST(PresetTest, RefusalsSayWhy) {
  const std::string separator = "              -----------------------------------------";
  const struct {
    std::string json;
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
  };
  for (const auto& c : cases) {
    const TPresetRead read = ReadPreset(c.json);
    EXPECT_FALSE(read.Preset) << c.json;
    EXPECT_TRUE(PresetSays(read.Error, c.said)) << c.json << "\n  gave: " << read.Error;
  }
}

TEST(PresetTest, FilesThatCannotBeReadAreRefused) {
  const std::filesystem::path folder = std::filesystem::temp_directory_path() / "vexlune-preset-test";
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  EXPECT_TRUE(PresetSays(ReadPresetFile(folder / "missing.json").Error, "cannot be read"));
  EXPECT_EQ(ReadPresetFile(folder).Error, "it is not a file");
  {
    std::ofstream big(folder / "big.json");
    big << std::string(PresetSizeLimit_bytes + 1, ' ');
  }
  EXPECT_TRUE(PresetSays(ReadPresetFile(folder / "big.json").Error, "too large"));
  {
    std::ofstream good(folder / "good.json");
    TPreset preset;
    preset.Format = PresetMp3;
    good << PresetJson(preset);
  }
  EXPECT_TRUE(ReadPresetFile(folder / "good.json").Preset);
  std::filesystem::remove_all(folder);
}

TEST(PresetTest, JsonTextsRoundTrip) {
  const std::string text = "a \"quoted\" back\\slash\nline\ttab\x01 caf\xc3\xa9";
  std::string error;
  const auto value = ParseJson(JsonQuoted(text), error);
  ASSERT_TRUE(value) << error;
  EXPECT_EQ(value->String, text);
}

}  // namespace
}  // namespace vx
