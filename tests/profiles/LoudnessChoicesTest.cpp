// The "Normalise loudness" choices, the batch tool's target and what a
// target does to a row's settings.
#include <gtest/gtest.h>

#include "profiles/BatchRules.h"
#include "profiles/Catalogue.h"
#include "profiles/LoudnessChoices.h"
#include "profiles/ProfileLists.h"

using namespace vx;

// Each offered target maps to its list position and back, with 0 standing for Off; a stored value
// the list lacks, such as -18, falls back to position 0, and any position outside 0..3 yields 0.
TEST(LoudnessChoices, ListAndPositions) {
  const auto choices = LoudnessChoices();
  ASSERT_EQ(choices.size(), 4u);
  const TLoudnessChoice expected[] = {
      {"Off", 0}, {"-23 LUFS (broadcast)", -23}, {"-16 LUFS (streaming and podcasts)", -16}, {"-14 LUFS", -14}};
  for (std::size_t i = 0; i < choices.size(); ++i) {
    EXPECT_EQ(choices[i].Text, expected[i].Text);
    EXPECT_EQ(choices[i].Lufs, expected[i].Lufs);
    EXPECT_EQ(LoudnessChoiceIndex(expected[i].Lufs), static_cast<int>(i));
    EXPECT_EQ(LoudnessChoiceLufs(static_cast<int>(i)), expected[i].Lufs);
  }
  // A stored value the list does not offer, and positions outside it.
  EXPECT_EQ(LoudnessChoiceIndex(-18), 0);
  EXPECT_EQ(LoudnessChoiceLufs(-1), 0);
  EXPECT_EQ(LoudnessChoiceLufs(4), 0);
}

// A typed target is accepted only as a bare number from -70 to -5 inclusive; "-1e1" reads as -10,
// while units, a comma decimal, nan, zero and positive values give nullopt.
TEST(LoudnessChoices, TypedTargets) {
  struct Case {
    const char* text;
    std::optional<double> target;
  };
  const Case cases[] = {{"-16", -16.0},         {"-23.5", -23.5},           {"-70", -70.0},      {"-5", -5.0},
                        {"-71", std::nullopt},  {"-4.9", std::nullopt},     {"0", std::nullopt}, {"16", std::nullopt},
                        {"", std::nullopt},     {"-16 LUFS", std::nullopt}, {"-1e1", -10.0},     {"nan", std::nullopt},
                        {"-16,5", std::nullopt}};
  for (const Case& c : cases) EXPECT_EQ(ParseLoudnessTarget(c.text), c.target) << c.text;
}

// A target replaces the slider's volume; copied sound is encoded again.
TEST(LoudnessChoices, TargetTakesThePlaceOfTheVolume) {
  struct Case {
    TOutputProfile profile;
    const char* extension;
    double loudness;
    const char* codec;
    std::int32_t volume;
  };
  // With a target the volume comes out as -1 and the slider's 200 is dropped; with 0 the 200
  // passes through. The copy profile's audio becomes flac in both of its rows, because either the
  // target or the 200 volume needs encoding.
  const Case cases[] = {
      {opMp4, "MP4", -16, "libfaac", -1},
      {opMp4, "MP4", 0, "libfaac", 200},
      {opMkvCopy, "MKV", -23, "flac", -1},
      {opMkvCopy, "MKV", 0, "flac", 200},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.extension) + " " + std::to_string(c.loudness));
    TSettingLists lists;
    FillProfileLists(c.profile, lists);
    TBatchChoices choices;
    choices.CatalogueText = ProfileText(c.profile);
    choices.Lists = ListTexts(lists);
    choices.CurrentExtension = c.extension;
    choices.Volume = 200;
    choices.Loudness = c.loudness;
    const TOutputOptions o = RowOutputOptions(choices, TBatchRow{"/m/a.mkv", "1920x1080", true});
    EXPECT_EQ(o.Loudness, c.loudness);
    EXPECT_EQ(o.AudioVolume, c.volume);
    EXPECT_EQ(o.AudioCodec, c.codec);
  }
  // At 100 % the copy profile keeps copying unless a target asks otherwise.
  TOutputOptions copied;
  copied.AudioCodec = "copy";
  // A zero target leaves copied sound as "copy"; a nonzero one switches it to flac and stores the
  // target.
  ApplyLoudness(copied, 0);
  EXPECT_EQ(copied.AudioCodec, "copy");
  ApplyLoudness(copied, -14);
  EXPECT_EQ(copied.AudioCodec, "flac");
  EXPECT_EQ(copied.Loudness, -14);
}
