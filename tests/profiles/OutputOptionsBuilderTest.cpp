/*
 * Checks how a chosen profile and the texts of its setting lists become the engine's option record
 * in FillOutputOptions. The lists are always filled first by FillProfileLists, and ListTexts then
 * reads their selected texts. Those texts go in with the profile, or its catalogue text, and the
 * profile's extension. One test compares every profile's defaults with a table and another edits
 * one list text at a time. The rest cover texts that name no profile, empty audio numbers that
 * must throw, and the small converters for numbers, sizes and frame rates.
 */
#include "profiles/OutputOptionsBuilder.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>

namespace vx {
namespace {

// The user's earlier channel choice, for profiles that leave the list alone.
constexpr int User = -2;

// One expected engine record per profile. An empty text expects an empty engine field. Rows with
// an empty video codec expect video bitrate 0 and videoDisable true, and the opAsf row also
// expects videoDisable true.
struct ResultCase {
  TOutputProfile profile;
  const char* videoCodec;
  const char* audioCodec;
  const char* frameSize;
  int videoBitrate;
  int audioBitrate;
  int sampleRate;
  int channels;  // -1: not written; User: the earlier choice
  bool videoDisable;
  const char* frameRate;
};

const ResultCase kResults[] = {
    {opAvi, "mpeg4", "pcm_s16le", "", 1200000, 128000, 48000, 2, false, ""},
    {opDivX, "mpeg4", "libmp3lame", "", 1200000, 128000, 48000, 2, false, ""},
    {opXviD, "libxvid", "libmp3lame", "", 1200000, 128000, 48000, 2, false, ""},
    {opAviUncompressed, "rawvideo", "pcm_s16le", "", 1200000, 128000, 48000, 2, false, ""},
    {opFlv, "flv", "libmp3lame", "", 200000, 64000, 44100, 2, false, "15"},
    {opMov, "mpeg4", "libfaac", "", 1200000, 128000, 44100, 2, false, ""},
    {opMp4, "mpeg4", "libfaac", "", 1200000, 128000, 44100, 2, false, ""},
    {opMpeg1, "mpeg1video", "mp2", "320x240", 1600000, 192000, 44100, 2, false, "25"},
    {opMpeg2, "mpeg2video", "mp2", "320x240", 2000000, 192000, 44100, 2, false, "25"},
    {opRealVideo, "rv10", "ac3", "320x240", 384000, 128000, 48000, 2, false, ""},
    {opSuperVideoCD, "mpeg2video", "mp2", "480x480", 2040000, 224000, 44100, User, false, "30000/1001"},
    {opSwf, "flv", "libmp3lame", "", 200000, 64000, 44100, 2, false, "15"},
    {opVideoCD, "mpeg1video", "mp2", "352x240", 1150000, 224000, 44100, User, false, "30000/1001"},
    {opWmv, "wmv2", "wmav2", "320x240", 1200000, 128000, 48000, 2, false, ""},
    {op3gp, "mpeg4", "libamr_nb", "176x144", 128000, 7400, 8000, 1, false, ""},
    {op3g2, "mpeg4", "libamr_nb", "176x144", 128000, 7400, 8000, 1, false, ""},
    {opAac, "", "libfaac", "", 0, 128000, 48000, 2, true, ""},
    {opAsf, "msmpeg4", "libmp3lame", "", 1200000, 128000, 48000, 2, true, ""},
    {opAu, "", "pcm_s16be", "", 0, 128000, 48000, 2, true, ""},
    {opM4a, "", "libfaac", "", 0, 128000, 48000, 2, true, ""},
    {opMp3, "", "libmp3lame", "", 0, 192000, 48000, 2, true, ""},
    {opOgg, "", "vorbis", "", 0, 160000, 48000, 2, true, ""},
    {opRealAudio, "", "ac3", "", 0, 128000, 48000, 2, true, ""},
    {opWav, "", "pcm_s16le", "", 0, 128000, 44100, 2, true, ""},
    {opWma, "", "wmav2", "", 0, 128000, 48000, 2, true, ""},
    {opIPhone, "mpeg4", "libfaac", "480x320", 1200000, 80000, 44100, 2, false, ""},
    {opIPod, "mpeg4", "libfaac", "320x240", 512000, 64000, 44100, -1, false, ""},
    {opIPodTV, "mpeg4", "libfaac", "640x480", 1500000, 64000, 44100, -1, false, ""},
    {opIPodTouch, "mpeg4", "libfaac", "480x320", 1200000, 80000, 44100, User, false, ""},
    {opZuneMpeg4, "mpeg4", "libfaac", "320x240", 1500000, 128000, 44100, 2, false, "30000/1001"},
    {opZuneWmv, "wmv2", "wmav2", "320x240", 1200000, 128000, 48000, 2, false, ""},
    {opArchosAV500, "mpeg4", "libmp3lame", "480x272", 1200000, 128000, 48000, User, false, ""},
    {opArchosAV700, "mpeg4", "libmp3lame", "720x480", 2000000, 128000, 48000, User, false, ""},
    {opBlackBerryMpeg4, "mpeg4", "libfaac", "320x240", 300000, 80000, 44100, User, false, "24"},
    {opBlackBerryAvi, "h263", "libmp3lame", "176x144", 300000, 80000, 44100, User, false, "24"},
    {opBlackBerry3gp, "mpeg4", "libamr_nb", "176x144", 120000, 4750, 8000, 1, false, "15"},
    {opZenVision, "mpeg4", "libmp3lame", "640x480", 1200000, 128000, 48000, User, false, ""},
    {opIRiverPMP100, "mpeg4", "libmp3lame", "640x480", 1200000, 128000, 48000, User, false, ""},
    {opPsp, "mpeg4", "libfaac", "368x208", 768000, 64000, 24000, 2, false, "30000/1001"},
};

// Each profile's default choices, after the user had picked a channel
// setting under an earlier profile, looked up by catalogue text as the
// window does it.
TEST(FillOutputOptions, DefaultChoicesOfEveryProfile) {
  // ASSERT stops the test at once, so a table out of step with the profile list reports no
  // per-field noise.
  ASSERT_EQ(std::size(kResults), ProfileCount);
  for (const ResultCase& c : kResults) {
    // Both earlier channel items run for every row, so a User row is checked once with Stereo and
    // once with Mono.
    for (const int earlierChannel : {0, 1}) {  // "Stereo", "Mono"
      SCOPED_TRACE(std::string(ProfileText(c.profile)) + " after channel item " + std::to_string(earlierChannel));
      TSettingLists lists;
      // The AVI fill gives the channel list its items before ItemIndex is set. The second fill
      // then either keeps that index or selects its own item.
      FillProfileLists(opAvi, lists);
      lists.AudioChannels.ItemIndex = earlierChannel;
      FillProfileLists(c.profile, lists);
      TOutputOptions options;
      // This overload looks the profile up by its catalogue text and returns true only when the
      // text names one; the loop requires true for every profile.
      ASSERT_TRUE(FillOutputOptions(ProfileText(c.profile), ListTexts(lists), ProfileExtension(c.profile), options));
      EXPECT_EQ(options.VideoCodec, c.videoCodec);
      EXPECT_EQ(options.AudioCodec, c.audioCodec);
      EXPECT_EQ(options.FrameSize, c.frameSize);
      EXPECT_EQ(options.VideoBitrate, c.videoBitrate);
      EXPECT_EQ(options.AudioBitrate, c.audioBitrate);
      EXPECT_EQ(options.AudioSampleRate, c.sampleRate);
      // For a User row the expected count is 2 minus the earlier item: after item 0 ("Stereo") it
      // is 2, after item 1 ("Mono") it is 1. Rows with -1 expect -1, which means the channel count
      // is not written.
      EXPECT_EQ(options.AudioChannels, c.channels == User ? 2 - earlierChannel : c.channels);
      EXPECT_EQ(options.VideoDisable, c.videoDisable);
      EXPECT_EQ(options.FrameRate, c.frameRate);
      // Fields the profile does not decide keep their defaults.
      const TOutputOptions defaults;
      EXPECT_EQ(options.ForceFormat, defaults.ForceFormat);
      EXPECT_EQ(options.AspectRatio, defaults.AspectRatio);
      EXPECT_EQ(options.AudioVolume, defaults.AudioVolume);
      EXPECT_EQ(options.Target, defaults.Target);
      EXPECT_EQ(options.PadTop, defaults.PadTop);
      EXPECT_EQ(options.CropLeft, defaults.CropLeft);
      // Audio is expected to stay enabled for every profile, the audio-only ones included.
      EXPECT_FALSE(options.AudioDisable);
    }
  }
}

// A profile's defaults with one list text changed by the user.
struct ChoiceCase {
  // The profile whose default list texts are the starting point.
  TOutputProfile profile;
  // Changes one or more list texts before the conversion.
  std::function<void(TListTexts&)> choose;
  // Asserts only the fields the change should affect.
  std::function<void(const TOutputOptions&)> check;
};

// Fills a blank TSettingLists, so no earlier channel or aspect choice is carried into the texts.
TListTexts DefaultTexts(TOutputProfile profile) {
  TSettingLists lists;
  FillProfileLists(profile, lists);
  return ListTexts(lists);
}

// Each case uses the overload taking the profile value rather than its text. Its return value is
// not checked, so the cases test only what is written into the options.
TEST(FillOutputOptions, UserChoicesReachTheEngineForm) {
  const ChoiceCase cases[] = {
      {opAvi, [](TListTexts& t) { t.VideoSize = "320 x 240 (VGA)"; },
       [](const TOutputOptions& o) { EXPECT_EQ(o.FrameSize, "320x240"); }},
      {opAvi, [](TListTexts& t) { t.VideoSize = "704 x 576 (4CIF)"; },
       [](const TOutputOptions& o) { EXPECT_EQ(o.FrameSize, "704x576"); }},
      {opArchosAV500, [](TListTexts& t) { t.VideoSize = "Auto"; },
       [](const TOutputOptions& o) { EXPECT_EQ(o.FrameSize, ""); }},
      {opBlackBerry3gp,
       [](TListTexts& t) {
         // An AMR text in bits per second is taken as is, and a stereo choice still gives one
         // channel under this profile.
         t.AudioBitrate = "12200 bps";
         t.AudioChannels = "Stereo";
       },
       [](const TOutputOptions& o) {
         EXPECT_EQ(o.AudioBitrate, 12200);
         EXPECT_EQ(o.AudioChannels, 1);
       }},
      {op3gp,
       [](TListTexts& t) {
         // Under the 3gp profile the chosen audio codec and the stereo choice are overridden,
         // giving libamr_nb and one channel. Only the video codec text reaches the engine,
         // lowercased as "h263".
         t.AudioCodec = "mpeg4aac";
         t.AudioChannels = "Stereo";
         t.VideoCodec = "H263";
       },
       [](const TOutputOptions& o) {
         EXPECT_EQ(o.AudioCodec, "libamr_nb");
         EXPECT_EQ(o.AudioChannels, 1);
         EXPECT_EQ(o.VideoCodec, "h263");
       }},
      // H.264 in the described formats is 8-bit 4:2:0 whatever the source.
      {opIPod, [](TListTexts& t) { t.VideoCodec = "H264"; },
       [](const TOutputOptions& o) {
         // H264 maps to libx264 and adds one newline-ended pix_fmt line to ExtOptions.
         EXPECT_EQ(o.VideoCodec, "libx264");
         EXPECT_EQ(o.ExtOptions, "pix_fmt=yuv420p\n");
         // The iPod profile keeps its channel count unwritten even when the video codec changes.
         EXPECT_EQ(o.AudioChannels, -1);
       }},
      {opIPodTouch, [](TListTexts& t) { t.VideoCodec = "H264"; },
       [](const TOutputOptions& o) {
         // The same H264 translation applies to the iPod Touch profile.
         EXPECT_EQ(o.VideoCodec, "libx264");
         EXPECT_EQ(o.ExtOptions, "pix_fmt=yuv420p\n");
       }},
      {opMp4, [](TListTexts& t) { t.VideoCodec = "H264"; },
       [](const TOutputOptions& o) { EXPECT_EQ(o.ExtOptions, "pix_fmt=yuv420p\n"); }},
      {op3gp, [](TListTexts& t) { t.VideoCodec = "H264"; },
       [](const TOutputOptions& o) { EXPECT_EQ(o.ExtOptions, "pix_fmt=yuv420p\n"); }},
      {opMp4, [](TListTexts& t) { t.VideoCodec = "XVid"; },
       [](const TOutputOptions& o) {
         // XVid gets no extra options: the pix_fmt line follows only from choosing H264.
         EXPECT_EQ(o.VideoCodec, "libxvid");
         EXPECT_EQ(o.ExtOptions, "");
       }},
      {opRealVideo, [](TListTexts& t) { t.VideoBitrate = "600  Kbps"; },
       [](const TOutputOptions& o) { EXPECT_EQ(o.VideoBitrate, 600000); }},
      {opRealVideo, [](TListTexts& t) { t.SamplingRate = "8000  Hz"; },
       [](const TOutputOptions& o) { EXPECT_EQ(o.AudioSampleRate, 8000); }},
      {opAvi, [](TListTexts& t) { t.AudioCodec = "ac3"; },
       [](const TOutputOptions& o) { EXPECT_EQ(o.AudioCodec, "ac3"); }},
      {opAvi, [](TListTexts& t) { t.AudioChannels = "Mono"; },
       [](const TOutputOptions& o) { EXPECT_EQ(o.AudioChannels, 1); }},
      // Generic with an AMR text: bits per second are not multiplied.
      {opAvi, [](TListTexts& t) { t.AudioBitrate = "4750 bps"; },
       [](const TOutputOptions& o) { EXPECT_EQ(o.AudioBitrate, 4750); }},
      // The portable translation always reads kilobits.
      {opIPodTV, [](TListTexts& t) { t.AudioBitrate = "4750 bps"; },
       [](const TOutputOptions& o) { EXPECT_EQ(o.AudioBitrate, 4750000); }},
      {opVideoCD, [](TListTexts& t) { t.VideoFramerate = "23.976 fps [NTSC]"; },
       [](const TOutputOptions& o) { EXPECT_EQ(o.FrameRate, "24000/1001"); }},
      {op3gp, [](TListTexts& t) { t.VideoFramerate = "14.985 fps"; },
       [](const TOutputOptions& o) { EXPECT_EQ(o.FrameRate, "15000/1001"); }},
  };
  // Every case starts from fresh default texts, so one case's edit cannot leak into the next.
  for (const ChoiceCase& c : cases) {
    SCOPED_TRACE(ProfileText(c.profile));
    TListTexts texts = DefaultTexts(c.profile);
    c.choose(texts);
    TOutputOptions options;
    // The same options object is not reused, so each check sees only this conversion.
    FillOutputOptions(c.profile, texts, ProfileExtension(c.profile), options);
    c.check(options);
  }
}

// Three texts name no profile: an empty one, the catalogue's separator row and a lowercase
// catalogue text, which shows the match is case-sensitive.
TEST(FillOutputOptions, NoProfileWritesNothing) {
  TOutputOptions options;
  // A sentinel value shows whether any field gets written.
  options.VideoCodec = "kept";
  for (const std::string_view text :
       {"", "              -----------------------------------------", "avi - audio video interleave (*.avi)"}) {
    // A false return must come before anything is written.
    EXPECT_FALSE(FillOutputOptions(text, DefaultTexts(opAvi), "AVI", options));
  }
  EXPECT_EQ(options.VideoCodec, "kept");
  // -1 is the untouched default of AudioBitrate, so it proves no audio number was written either.
  EXPECT_EQ(options.AudioBitrate, -1);
}

// An emptied video quality list reads as 0, but an empty audio quality or
// sampling rate text is not a number: the row must fail, not get rate 0.
TEST(FillOutputOptions, EmptyAudioNumbersAreAnError) {
  // An empty video quality text reads as bitrate 0 and does not throw.
  TListTexts texts = DefaultTexts(opAvi);
  texts.VideoBitrate.clear();
  TOutputOptions options;
  FillOutputOptions(opAvi, texts, "AVI", options);
  EXPECT_EQ(options.VideoBitrate, 0);

  // The generic kilobit path and the 3gp path both reject an empty audio quality text.
  for (const TOutputProfile profile : {opAvi, op3gp}) {
    TListTexts noQuality = DefaultTexts(profile);
    noQuality.AudioBitrate.clear();
    EXPECT_THROW(FillOutputOptions(profile, noQuality, ProfileExtension(profile), options), std::invalid_argument);
  }
  // An empty sampling rate throws on the generic, 3gp and iPod paths alike.
  for (const TOutputProfile profile : {opAvi, op3gp, opIPod}) {
    TListTexts noRate = DefaultTexts(profile);
    noRate.SamplingRate.clear();
    EXPECT_THROW(FillOutputOptions(profile, noRate, ProfileExtension(profile), options), std::invalid_argument);
  }
}

TEST(OutputOptionsText, NumbersSizesAndRates) {
  // ListNumber returns the leading digits up to the first space, so the double space in "384
  // Kbps" does no harm. A text with no leading digit gives an empty result.
  EXPECT_EQ(ListNumber("1200 Kbps"), "1200");
  EXPECT_EQ(ListNumber("384  Kbps"), "384");
  EXPECT_EQ(ListNumber("8000  Hz"), "8000");
  EXPECT_EQ(ListNumber("Stereo"), "");
  // ToInt32 accepts leading zeros and the largest 32-bit value. It throws on an empty text,
  // trailing letters, one past the maximum, an inner space and a lone sign.
  EXPECT_EQ(ToInt32("000"), 0);
  EXPECT_EQ(ToInt32("2147483647"), 2147483647);
  for (const std::string_view bad : {"", "12a", "2147483648", "1 2", "-"}) {
    EXPECT_THROW(ToInt32(bad), std::invalid_argument) << bad;
  }

  // SizeToEngine removes the spaces around the "x" and drops a trailing label or space: "320 x 240
  // (VGA)" gives "320x240".
  EXPECT_EQ(SizeToEngine("320 x 240 (VGA)"), "320x240");
  EXPECT_EQ(SizeToEngine("320 x 240 "), "320x240");
  EXPECT_EQ(SizeToEngine("640 x 480"), "640x480");
  // "Original Video Size" and "Auto" both mean no forced size and give an empty text. A labelled
  // size is handled as in SizeToEngine.
  EXPECT_EQ(FrameSizeToEngine("Original Video Size"), "");
  EXPECT_EQ(FrameSizeToEngine("Auto"), "");
  EXPECT_EQ(FrameSizeToEngine("128 x 96 (SQCIF)"), "128x96");

  // NTSC-style decimals become exact fractions over 1001: 29.97 gives "30000/1001", and both
  // 23.975 and 23.976 give "24000/1001". Whole rates lose any ".0" and bracketed label, so "25 fps
  // [PAL]" gives "25". "Auto" and an empty text give an empty rate.
  const std::pair<std::string_view, std::string_view> rates[] = {
      {"Auto", ""},
      {"", ""},
      {"14.985 fps", "15000/1001"},
      {"15.0 fps", "15"},
      {"23.975 fps", "24000/1001"},
      {"25.0 fps", "25"},
      {"29.97 fps", "30000/1001"},
      {"30.0 fps", "30"},
      {"23.976 fps [NTSC]", "24000/1001"},
      {"24 fps", "24"},
      {"25 fps [PAL]", "25"},
      {"29.97 fps [NTSC]", "30000/1001"},
      {"50 fps", "50"},
      {"59.94 fps", "60000/1001"},
      {"11 fps", "11"},
  };
  // The shown text is streamed on failure, so the failing table row is named.
  for (const auto& [shown, engine] : rates) EXPECT_EQ(FrameRateToEngine(shown), engine) << shown;
}

}  // namespace
}  // namespace vx
