/*
 * Checks how FillProfileLists rebuilds the window's setting lists when a profile is chosen. For
 * each list it refills it, empties it or leaves it alone, and it either selects the channel and
 * aspect items or carries them over. The tests compare each profile's selected text and item count
 * with a table and spot-check odd items in shared lists. They also check the channel and aspect
 * handling against two earlier states, and show that the refilled lists do not depend on the
 * profile chosen before. Last come the user's channel choice across several profile changes and
 * ApplyListAction on a single list.
 */
#include "profiles/ProfileLists.h"

#include <gtest/gtest.h>

#include <string>

namespace vx {
namespace {

// The selected text and item count of one list, compared as a pair so a failure shows both.
struct Shown {
  std::string text;
  std::size_t items;
};

// The selected text and the item count of a list, as the window shows it.
Shown Show(const TComboList& list) { return {list.Text(), list.Items.size()}; }

// Needed by EXPECT_EQ for Shown values.
bool operator==(const Shown& a, const Shown& b) { return a.text == b.text && a.items == b.items; }

// Lets gtest print a Shown as text and count instead of raw bytes.
void PrintTo(const Shown& s, std::ostream* os) { *os << '"' << s.text << "\" of " << s.items; }

// Two lists are equal only when both their items and their selected index match.
bool operator==(const TComboList& a, const TComboList& b) { return a.Items == b.Items && a.ItemIndex == b.ItemIndex; }

// One profile's seven expected lists. The channel and aspect lists are checked in their own test.
struct DefaultsCase {
  TOutputProfile profile;
  Shown videoCodec, videoQuality, videoSize, frameRate, audioCodec, audioQuality, samplingRate;
};

// An emptied list: audio-only profiles expect this for all four video lists.
constexpr Shown None{"", 0};

// What the user sees in the refilled lists right after choosing a profile.
const DefaultsCase kDefaults[] = {
    {opAvi,
     {"MPEG4", 2},
     {"1200 Kbps", 11},
     {"Original Video Size", 23},
     {"Auto", 7},
     {"pcm_s16le", 4},
     {"128 Kbps", 13},
     {"48000 Hz", 8}},
    {opDivX,
     {"MPEG4", 1},
     {"1200 Kbps", 11},
     {"Original Video Size", 23},
     {"Auto", 7},
     {"mp3", 1},
     {"128 Kbps", 13},
     {"48000 Hz", 8}},
    {opXviD,
     {"XVID", 1},
     {"1200 Kbps", 11},
     {"Original Video Size", 23},
     {"Auto", 7},
     {"mp3", 1},
     {"128 Kbps", 13},
     {"48000 Hz", 8}},
    {opAviUncompressed,
     {"RAWVIDEO", 1},
     {"1200 Kbps", 11},
     {"Original Video Size", 23},
     {"Auto", 7},
     {"pcm_s16le", 4},
     {"128 Kbps", 13},
     {"48000 Hz", 8}},
    {opFlv,
     {"FLV", 1},
     {"200 Kbps", 13},
     {"Original Video Size", 23},
     {"15.0 fps", 7},
     {"mp3", 1},
     {"64 Kbps", 13},
     {"44100 Hz", 3}},
    {opMov,
     {"MPEG4", 1},
     {"1200 Kbps", 13},
     {"Original Video Size", 23},
     {"Auto", 7},
     {"mpeg4aac", 1},
     {"128 Kbps", 13},
     {"44100 Hz", 8}},
    {opMp4,
     {"MPEG4", 3},
     {"1200 Kbps", 13},
     {"Original Video Size", 23},
     {"Auto", 7},
     {"mpeg4aac", 1},
     {"128 Kbps", 13},
     {"44100 Hz", 8}},
    {opMpeg1,
     {"MPEG1VIDEO", 1},
     {"1600 Kbps", 13},
     {"320 x 240 (VGA)", 23},
     {"25.0 fps", 7},
     {"mp2", 1},
     {"192 Kbps", 13},
     {"44100 Hz", 8}},
    {opMpeg2,
     {"MPEG2VIDEO", 1},
     {"2000 Kbps", 13},
     {"320 x 240 (VGA)", 23},
     {"25.0 fps", 7},
     {"mp2", 2},
     {"192 Kbps", 13},
     {"44100 Hz", 8}},
    {opRealVideo,
     {"RV10", 2},
     {"384  Kbps", 8},
     {"320 x 240 (VGA)", 23},
     {"Auto", 7},
     {"ac3", 1},
     {"128 Kbps", 13},
     {"48000 Hz", 8}},
    {opSuperVideoCD,
     {"MPEG2VIDEO", 1},
     {"2040 Kbps", 1},
     {"480 x 480", 8},
     {"29.97 fps [NTSC]", 7},
     {"mp2", 1},
     {"224 Kbps", 13},
     {"44100 Hz", 1}},
    {opSwf,
     {"FLV", 1},
     {"200 Kbps", 13},
     {"Original Video Size", 23},
     {"15.0 fps", 7},
     {"mp3", 1},
     {"64 Kbps", 13},
     {"44100 Hz", 3}},
    {opVideoCD,
     {"MPEG1VIDEO", 1},
     {"1150 Kbps", 1},
     {"352 x 240", 8},
     {"29.97 fps [NTSC]", 7},
     {"mp2", 1},
     {"224 Kbps", 13},
     {"44100 Hz", 1}},
    {opWmv,
     {"WMV2", 1},
     {"1200 Kbps", 13},
     {"320 x 240 (VGA)", 23},
     {"Auto", 7},
     {"wmav2", 1},
     {"128 Kbps", 13},
     {"48000 Hz", 8}},
    {op3gp,
     {"MPEG4", 3},
     {"128 Kbps", 6},
     {"176 x 144 (QCIF)", 7},
     {"Auto", 4},
     {"amr_nb", 2},
     {"7400 bps", 8},
     {"8000  Hz", 2}},
    {op3g2,
     {"MPEG4", 3},
     {"128 Kbps", 6},
     {"176 x 144 (QCIF)", 7},
     {"Auto", 4},
     {"amr_nb", 2},
     {"7400 bps", 8},
     {"8000  Hz", 2}},
    {opAac, None, None, None, None, {"aac", 1}, {"128 Kbps", 13}, {"48000 Hz", 8}},
    {opAsf,
     {"MSMPEG4", 1},
     {"1200 Kbps", 5},
     {"Original Video Size", 23},
     {"Auto", 7},
     {"mp3", 1},
     {"128 Kbps", 13},
     {"48000 Hz", 8}},
    {opAu, None, None, None, None, {"pcm_s16be", 1}, {"128 Kbps", 13}, {"48000 Hz", 8}},
    {opM4a, None, None, None, None, {"mpeg4aac", 1}, {"128 Kbps", 13}, {"48000 Hz", 8}},
    {opMp3, None, None, None, None, {"mp3", 1}, {"192 Kbps", 13}, {"48000 Hz", 8}},
    {opOgg, None, None, None, None, {"vorbis", 1}, {"160 Kbps", 13}, {"48000 Hz", 8}},
    {opRealAudio, None, None, None, None, {"ac3", 1}, {"128 Kbps", 13}, {"48000 Hz", 8}},
    {opWav, None, None, None, None, {"pcm_s16le", 1}, {"128 Kbps", 13}, {"44100 Hz", 8}},
    {opWma, None, None, None, None, {"wmav2", 1}, {"128 Kbps", 13}, {"48000 Hz", 8}},
    {opIPhone,
     {"MPEG4", 2},
     {"1200 Kbps", 5},
     {"480 x 320", 1},
     {"Auto", 7},
     {"mpeg4aac", 1},
     {"80 Kbps", 13},
     {"44100 Hz", 8}},
    {opIPod,
     {"MPEG4", 2},
     {"512 Kbps", 5},
     {"320 x 240", 1},
     {"Auto", 7},
     {"mpeg4aac", 1},
     {"64 Kbps", 13},
     {"44100 Hz", 8}},
    {opIPodTV,
     {"MPEG4", 2},
     {"1500 Kbps", 5},
     {"640 x 480", 1},
     {"Auto", 7},
     {"mpeg4aac", 1},
     {"64 Kbps", 13},
     {"44100 Hz", 8}},
    {opIPodTouch,
     {"MPEG4", 2},
     {"1200 Kbps", 5},
     {"480 x 320", 1},
     {"Auto", 7},
     {"mpeg4aac", 1},
     {"80 Kbps", 13},
     {"44100 Hz", 8}},
    {opZuneMpeg4,
     {"MPEG4", 2},
     {"1500 Kbps", 6},
     {"320 x 240 ", 2},
     {"29.97 fps", 1},
     {"mpeg4aac", 1},
     {"128 Kbps", 13},
     {"44100 Hz", 8}},
    {opZuneWmv,
     {"WMV2", 1},
     {"1200 Kbps", 6},
     {"320 x 240 ", 2},
     {"Auto", 7},
     {"wmav2", 1},
     {"128 Kbps", 13},
     {"48000 Hz", 8}},
    {opArchosAV500,
     {"MPEG4", 1},
     {"1200 Kbps", 13},
     {"480 x 272", 6},
     {"Auto", 7},
     {"mp3", 2},
     {"128 Kbps", 13},
     {"48000 Hz", 8}},
    {opArchosAV700,
     {"MPEG4", 1},
     {"2000 Kbps", 5},
     {"720 x 480", 6},
     {"Auto", 7},
     {"mp3", 2},
     {"128 Kbps", 13},
     {"48000 Hz", 8}},
    {opBlackBerryMpeg4,
     {"MPEG4", 1},
     {"300 Kbps", 6},
     {"320 x 240", 3},
     {"24 fps", 5},
     {"mpeg4aac", 1},
     {"80 Kbps", 6},
     {"44100 Hz", 8}},
    {opBlackBerryAvi,
     {"H263", 1},
     {"300 Kbps", 6},
     {"176 x 144", 1},
     {"24 fps", 5},
     {"mp3", 2},
     {"80 Kbps", 6},
     {"44100 Hz", 8}},
    {opBlackBerry3gp,
     {"MPEG4", 2},
     {"120 Kbps", 7},
     {"176 x 144", 3},
     {"15 fps", 6},
     {"amr_nb", 2},
     {"4750 bps", 8},
     {"8000  Hz", 2}},
    {opZenVision,
     {"MPEG4", 1},
     {"1200 Kbps", 13},
     {"640 x 480", 6},
     {"Auto", 7},
     {"mp3", 2},
     {"128 Kbps", 13},
     {"48000 Hz", 8}},
    {opIRiverPMP100,
     {"MPEG4", 1},
     {"1200 Kbps", 13},
     {"640 x 480", 6},
     {"Auto", 7},
     {"mp3", 2},
     {"128 Kbps", 13},
     {"48000 Hz", 8}},
    {opPsp,
     {"MPEG4", 3},
     {"768 Kbps", 1},
     {"368 x 208", 4},
     {"29.97 fps", 2},
     {"mpeg4aac", 1},
     {"64 Kbps", 6},
     {"24000 Hz", 1}},
};

// The ASSERT keeps the table and the profile list the same size. Each row starts from blank lists,
// so no earlier selection affects it.
TEST(ProfileLists, EveryProfileShowsItsDefaults) {
  ASSERT_EQ(std::size(kDefaults), ProfileCount);
  for (const DefaultsCase& c : kDefaults) {
    SCOPED_TRACE(ProfileText(c.profile));
    TSettingLists lists;
    // Some profiles narrow a list to a single item, such as the one video quality of the Super
    // Video CD profile.
    FillProfileLists(c.profile, lists);
    EXPECT_EQ(Show(lists.VideoCodec), c.videoCodec);
    EXPECT_EQ(Show(lists.VideoBitrate), c.videoQuality);
    EXPECT_EQ(Show(lists.VideoSize), c.videoSize);
    EXPECT_EQ(Show(lists.VideoFramerate), c.frameRate);
    EXPECT_EQ(Show(lists.AudioCodec), c.audioCodec);
    EXPECT_EQ(Show(lists.AudioBitrate), c.audioQuality);
    EXPECT_EQ(Show(lists.SamplingRate), c.samplingRate);
  }
}

// Spot checks of items whose text matters: every list text is compared exactly, including spacing.
TEST(ProfileLists, SharedListsKeepTheirOddItems) {
  TSettingLists lists;
  FillProfileLists(opAvi, lists);
  // The AVI video quality list runs from "192 Kbps" to "2500 Kbps".
  EXPECT_EQ(lists.VideoBitrate.Items.front(), "192 Kbps");
  EXPECT_EQ(lists.VideoBitrate.Items.back(), "2500 Kbps");
  FillProfileLists(opRealVideo, lists);
  // The RealVideo lists keep double spaces in items such as "8000  Hz" and "600  Kbps", which
  // ListNumber still reads.
  EXPECT_EQ(lists.SamplingRate.Items[0], "8000  Hz");
  EXPECT_EQ(lists.SamplingRate.Items[6], "54000 Hz");
  EXPECT_EQ(lists.VideoBitrate.Items[2], "600  Kbps");
  FillProfileLists(opArchosAV500, lists);
  // The Archos sizes are not in size order: "720 x 480" comes before "640 x 480".
  EXPECT_EQ(lists.VideoSize.Items,
            (std::vector<std::string>{"Auto", "160 x 120", "320 x 240", "480 x 272", "720 x 480", "640 x 480"}));
  FillProfileLists(opVideoCD, lists);
  EXPECT_EQ(lists.VideoFramerate.Items,
            (std::vector<std::string>{"23.976 fps [NTSC]", "24 fps", "25 fps [PAL]", "29.97 fps [NTSC]", "30.0 fps",
                                      "50 fps", "59.94 fps"}));
}

// 'S'/'M': selects "Stereo"/"Mono"; 'O': selects "Original"; 'U': unchanged.
struct FixedListCase {
  // The profile whose channel and aspect handling is checked.
  TOutputProfile profile;
  // 'S' selects "Stereo", 'M' selects "Mono", and 'U' leaves the earlier channel item.
  char channels;
  // 'O' selects "Original"; 'U' leaves the earlier aspect item.
  char aspect;
};

const FixedListCase kFixedLists[] = {
    {opAvi, 'S', 'O'},
    {opDivX, 'S', 'O'},
    {opXviD, 'S', 'O'},
    {opAviUncompressed, 'S', 'O'},
    {opFlv, 'S', 'O'},
    {opMov, 'S', 'O'},
    {opMp4, 'S', 'O'},
    {opMpeg1, 'S', 'O'},
    {opMpeg2, 'S', 'O'},
    {opRealVideo, 'S', 'O'},
    {opSuperVideoCD, 'U', 'U'},
    {opSwf, 'S', 'O'},
    {opVideoCD, 'U', 'U'},
    {opWmv, 'S', 'O'},
    {op3gp, 'M', 'U'},
    {op3g2, 'M', 'U'},
    {opAac, 'S', 'O'},
    {opAsf, 'S', 'O'},
    {opAu, 'S', 'O'},
    {opM4a, 'S', 'O'},
    {opMp3, 'S', 'O'},
    {opOgg, 'S', 'O'},
    {opRealAudio, 'S', 'O'},
    {opWav, 'S', 'O'},
    {opWma, 'S', 'O'},
    {opIPhone, 'S', 'O'},
    {opIPod, 'U', 'U'},
    {opIPodTV, 'U', 'U'},
    {opIPodTouch, 'U', 'U'},
    {opZuneMpeg4, 'S', 'O'},
    {opZuneWmv, 'S', 'O'},
    {opArchosAV500, 'U', 'U'},
    {opArchosAV700, 'U', 'U'},
    {opBlackBerryMpeg4, 'U', 'U'},
    {opBlackBerryAvi, 'U', 'U'},
    {opBlackBerry3gp, 'U', 'U'},
    {opZenVision, 'U', 'U'},
    {opIRiverPMP100, 'U', 'U'},
    {opPsp, 'S', 'O'},
};

// Starts from blank lists with only the two indices set, as if the user had chosen them.
TEST(ProfileLists, ChannelAndAspectAreSelectedOrCarriedOver) {
  ASSERT_EQ(std::size(kFixedLists), ProfileCount);
  // Two earlier states, so that "unchanged" cannot pass by luck.
  const std::pair<int, int> before[] = {{1, 2}, {0, 1}};  // channel index, aspect index
  for (const FixedListCase& c : kFixedLists) {
    for (const auto& [channel, aspect] : before) {
      SCOPED_TRACE(std::string(ProfileText(c.profile)) + " after channel " + std::to_string(channel) + ", aspect " +
                   std::to_string(aspect));
      TSettingLists lists;
      lists.AudioChannels.ItemIndex = channel;
      lists.AspectRatio.ItemIndex = aspect;
      FillProfileLists(c.profile, lists);
      // The expected index comes from the row's letter, or from the earlier index for 'U'.
      const int wantChannel = c.channels == 'S' ? 0 : c.channels == 'M' ? 1 : channel;
      const int wantAspect = c.aspect == 'O' ? 0 : aspect;
      EXPECT_EQ(lists.AudioChannels.ItemIndex, wantChannel);
      EXPECT_EQ(lists.AspectRatio.ItemIndex, wantAspect);
      // After any fill, both lists hold exactly these items in this order, whatever the profile.
      EXPECT_EQ(lists.AudioChannels.Items, (std::vector<std::string>{"Stereo", "Mono"}));
      EXPECT_EQ(lists.AspectRatio.Items, (std::vector<std::string>{"Original", "4:3", "16:9"}));
    }
  }
}

// The lists a profile refills or empties do not depend on what came before,
// and choosing a profile twice repeats no item; the lists it leaves alone
// keep exactly the earlier state.
TEST(ProfileLists, ChangeFromAnyProfileGivesTheSameLists) {
  // Runs every ordered pair of profiles, including a profile chosen twice in a row, which would
  // show repeated items.
  for (std::size_t from = 0; from < ProfileCount; ++from) {
    for (std::size_t to = 0; to < ProfileCount; ++to) {
      const auto first = static_cast<TOutputProfile>(from);
      const auto second = static_cast<TOutputProfile>(to);
      SCOPED_TRACE(std::string(ProfileText(first)) + " -> " + std::string(ProfileText(second)));
      TSettingLists earlier;
      FillProfileLists(first, earlier);
      // The "Mono" choice is what the lists left alone must carry through.
      earlier.AudioChannels.ItemIndex = 1;  // the user picked "Mono"
      // A copy, so the earlier state stays intact for each pair.
      TSettingLists changed = earlier;
      FillProfileLists(second, changed);
      // A fill from blank lists is the reference that the changed lists must equal.
      TSettingLists fresh;
      FillProfileLists(second, fresh);
      EXPECT_TRUE(changed.VideoCodec == fresh.VideoCodec);
      EXPECT_TRUE(changed.VideoBitrate == fresh.VideoBitrate);
      EXPECT_TRUE(changed.VideoSize == fresh.VideoSize);
      EXPECT_TRUE(changed.VideoFramerate == fresh.VideoFramerate);
      EXPECT_TRUE(changed.AudioCodec == fresh.AudioCodec);
      EXPECT_TRUE(changed.AudioBitrate == fresh.AudioBitrate);
      EXPECT_TRUE(changed.SamplingRate == fresh.SamplingRate);
      // ProfileLists gives the action for each list. The channel text is checked only where its
      // fill is lfUnchanged, since other actions set their own item.
      const TProfileLists actions = ProfileLists(second);
      if (actions.AudioChannels.Fill == lfUnchanged) {
        EXPECT_EQ(changed.AudioChannels.Text(), "Mono");
      }
    }
  }
}

// Follows one channel choice through four profile changes. The VideoCD profile keeps "Mono", AVI
// selects "Stereo", 3gp selects "Mono", and BlackBerry 3gp keeps it.
TEST(ProfileLists, UserChannelChoiceSurvivesProfilesThatLeaveIt) {
  TSettingLists lists;
  FillProfileLists(opAvi, lists);
  lists.AudioChannels.ItemIndex = 1;  // "Mono"
  FillProfileLists(opVideoCD, lists);
  EXPECT_EQ(lists.AudioChannels.Text(), "Mono");
  FillProfileLists(opAvi, lists);
  EXPECT_EQ(lists.AudioChannels.Text(), "Stereo");
  FillProfileLists(op3gp, lists);
  EXPECT_EQ(lists.AudioChannels.Text(), "Mono");
  FillProfileLists(opBlackBerry3gp, lists);
  EXPECT_EQ(lists.AudioChannels.Text(), "Mono");
}

TEST(ProfileLists, ActionsOnASingleList) {
  // A list is built from its items and a selected index.
  TComboList list{{"Stereo", "Mono"}, 0};
  // Each action holds a fill kind, items and an item text to select. Selecting "Mono" moves the
  // index to 1.
  ApplyListAction({lfSelect, {}, "Mono"}, list);
  EXPECT_EQ(list.ItemIndex, 1);
  // Selecting a text the list lacks sets the index to -1, and Text() then reads as empty.
  ApplyListAction({lfSelect, {}, "Surround"}, list);
  EXPECT_EQ(list.ItemIndex, -1);
  EXPECT_EQ(list.Text(), "");
  // lfEmpty removes every item, and the text reads as empty.
  ApplyListAction({lfEmpty, {}, {}}, list);
  EXPECT_TRUE(list.Items.empty());
  EXPECT_EQ(list.Text(), "");
}

}  // namespace
}  // namespace vx
