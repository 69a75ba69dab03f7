// Today's formats: their lists, their translation into task options, and the
// per-row steps (copied sound and volume, height-based sizes).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "profiles/BatchRules.h"
#include "profiles/OutputOptionsBuilder.h"
#include "profiles/ProfileLists.h"

namespace vx {
namespace {

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    const auto end = text.find('\n', start);
    lines.push_back(text.substr(start, end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return lines;
}

bool HasLine(const TOutputOptions& options, const std::string& line) {
  const auto lines = Lines(options.ExtOptions);
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

TOutputOptions Defaults(TOutputProfile profile) {
  TSettingLists lists;
  FillProfileLists(opAvi, lists);
  FillProfileLists(profile, lists);
  TOutputOptions options;
  FillOutputOptions(ProfileText(profile), ListTexts(lists), ProfileExtension(profile), options);
  return options;
}

// What each entry writes at its default choices. Sizes, frame rates and the
// "Original" sampling rates stay unset, so the source's are kept.
TEST(TodaysFormats, DefaultChoicesGiveTheirEncoders) {
  struct Case {
    TOutputProfile profile;
    std::string videoCodec, audioCodec;
    std::int32_t audioBitrate, sampleRate, channels;
    bool videoDisable;
    std::vector<std::string> lines;  // among the option lines
    std::string videoTag;
  };
  const Case cases[] = {
      {opMp4H264,
       "libx264",
       "aac",
       160000,
       -1,
       2,
       false,
       {"vopt=crf=25", "vopt=b=0", "vopt=profile=high", "pix_fmt=yuv420p", "muxopt=movflags=+faststart"},
       ""},
      {opMp4Hevc,
       "libx265",
       "aac",
       160000,
       -1,
       2,
       false,
       {"vopt=crf=25", "pix_fmts=yuv420p,yuv420p10le", "muxopt=movflags=+faststart"},
       "hvc1"},
      {opWebmVp9,
       "libvpx-vp9",
       "libopus",
       128000,
       48000,
       2,
       false,
       {"vopt=crf=30", "vopt=b=0", "vopt=row-mt=1", "pix_fmts=yuv420p,yuv420p10le"},
       ""},
      {opWebmAv1, "libsvtav1", "libopus", 128000, 48000, 2, false, {"vopt=crf=32", "vopt=preset=9"}, ""},
      {opMkv, "libx264", "libopus", 128000, -1, 2, false, {"vopt=crf=25", "pix_fmt=yuv420p"}, ""},
      {opMkvCopy, "copy", "copy", -1, -1, -1, false, {"scodec=copy"}, ""},
      {opFlac, "", "flac", -1, -1, 2, true, {}, ""},
      {opOpus, "", "libopus", 128000, 48000, 2, true, {}, ""},
  };
  ASSERT_EQ(std::size(cases), ModernProfileCount);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(ProfileText(c.profile)));
    const TOutputOptions o = Defaults(c.profile);
    EXPECT_EQ(o.VideoCodec, c.videoCodec);
    EXPECT_EQ(o.AudioCodec, c.audioCodec);
    EXPECT_EQ(o.AudioBitrate, c.audioBitrate);
    EXPECT_EQ(o.AudioSampleRate, c.sampleRate);
    EXPECT_EQ(o.AudioChannels, c.channels);
    EXPECT_EQ(o.VideoDisable, c.videoDisable);
    EXPECT_EQ(o.VideoTag, c.videoTag);
    EXPECT_EQ(o.FrameSize, "");
    EXPECT_EQ(o.FrameRate, "");
    EXPECT_LE(o.VideoBitrate, 0) << "quality levels are constant quality, not a bit rate";
    for (const std::string& line : c.lines) EXPECT_TRUE(HasLine(o, line)) << line << " in\n" << o.ExtOptions;
    // Only the MP4 entries are muxed with the index at the front.
    EXPECT_EQ(o.ExtOptions.find("movflags") != std::string::npos, ProfileExtension(c.profile) == "MP4");
  }
}

// The lists start on the levels and the "Original" items; every level gives
// each video encoder a constant quality, rising with the level, and a bit
// rate item gives a bit rate and no quality setting.
TEST(TodaysFormats, QualityLevelsThenBitRates) {
  TSettingLists lists;
  FillProfileLists(opMkv, lists);
  ASSERT_EQ(lists.VideoBitrate.Items.size(), 17u);
  EXPECT_EQ(lists.VideoBitrate.Items[0], "Best");
  EXPECT_EQ(lists.VideoBitrate.Items[3], "Small File");
  EXPECT_EQ(lists.VideoBitrate.Items[4], "192 Kbps");
  EXPECT_EQ(lists.VideoBitrate.Items.back(), "2500 Kbps");
  EXPECT_EQ(lists.VideoBitrate.Text(), "High");
  EXPECT_EQ(lists.VideoSize.Items.front(), "Original");
  EXPECT_EQ(lists.VideoSize.Items[1], "3840 x 2160");
  EXPECT_EQ(lists.VideoFramerate.Items.back(), "60 fps");
  EXPECT_EQ(lists.AudioCodec.Text(), "opus");

  for (const char* codecItem : {"H264", "H265", "AV1", "VP9"}) {
    SCOPED_TRACE(codecItem);
    int previous = -1;
    for (std::string_view level : QualityLevels) {
      TListTexts texts = ListTexts(lists);
      texts.VideoCodec = codecItem;
      texts.VideoBitrate = level;
      TOutputOptions o;
      FillOutputOptions(opMkv, texts, "MKV", o);
      const auto at = o.ExtOptions.find("vopt=crf=");
      ASSERT_NE(at, std::string::npos) << level;
      const int crf = std::stoi(o.ExtOptions.substr(at + 9));
      EXPECT_GT(crf, previous) << level;  // a smaller file is a higher crf
      previous = crf;
    }
    TListTexts texts = ListTexts(lists);
    texts.VideoCodec = codecItem;
    texts.VideoBitrate = "1500 Kbps";
    TOutputOptions o;
    FillOutputOptions(opMkv, texts, "MKV", o);
    EXPECT_EQ(o.VideoBitrate, 1500000);
    EXPECT_EQ(o.ExtOptions.find("crf"), std::string::npos);
  }
  EXPECT_TRUE(QualityLevelOptions("mpeg4", "High").empty());
  EXPECT_TRUE(QualityLevelOptions("libx264", "1200 Kbps").empty());
}

// Every sampling rate an entry offers is one its encoders write; "Original"
// asks the engine for the source's rate (an encoder that cannot write it
// takes its nearest and says so).
TEST(TodaysFormats, SamplingRatesAreTheEncodersOwn) {
  struct Case {
    TOutputProfile profile;
    std::vector<int> writable;  // empty: any rate
  };
  const std::vector<int> aac = {96000, 88200, 64000, 48000, 44100, 32000, 24000, 22050, 16000, 12000, 11025, 8000};
  const std::vector<int> opus = {48000, 24000, 16000, 12000, 8000};
  const Case cases[] = {{opMp4H264, aac}, {opMp4Hevc, aac}, {opWebmVp9, opus}, {opWebmAv1, opus},
                        {opOpus, opus},   {opFlac, {}},     {opMkv, {48000}}};
  for (const Case& c : cases) {
    TSettingLists lists;
    FillProfileLists(c.profile, lists);
    for (const std::string& item : lists.SamplingRate.Items) {
      if (item == "Original") continue;
      const int rate = ToInt32(ListNumber(item));
      if (c.writable.empty()) continue;
      EXPECT_NE(std::find(c.writable.begin(), c.writable.end(), rate), c.writable.end())
          << ProfileText(c.profile) << ": " << item;
    }
  }
}

// Copied sound cannot take a volume: at 100 % it stays copied with no
// volume, at any other step it becomes FLAC. Other codecs are left alone.
TEST(TodaysFormats, CopiedSoundAndTheVolume) {
  TBatchChoices choices;
  choices.CatalogueText = ProfileText(opMkvCopy);
  TSettingLists lists;
  FillProfileLists(opMkvCopy, lists);
  choices.Lists = ListTexts(lists);
  choices.CurrentExtension = "MKV";
  TBatchRow row{"/m/a.mkv", "1920x1080", true};
  for (int position = 0; position < VolumePositionCount; ++position) {
    const TVolumeStep step = VolumeStep(position);
    choices.Volume = step.Volume;
    const TOutputOptions o = RowOutputOptions(choices, row);
    const bool full = step.Text == "100%";
    EXPECT_EQ(full, position == VolumeStartPosition);
    EXPECT_EQ(o.AudioCodec, full ? "copy" : "flac") << step.Text;
    EXPECT_EQ(o.AudioVolume, full ? -1 : step.Volume) << step.Text;
    EXPECT_EQ(o.VideoCodec, "copy");
  }
  TOutputOptions encoded;
  encoded.AudioCodec = "libopus";
  encoded.AudioVolume = 100;
  FitVolumeToCopiedAudio(encoded);
  EXPECT_EQ(encoded.AudioCodec, "libopus");
  EXPECT_EQ(encoded.AudioVolume, 100);
}

// A height-based size keeps the picture's shape: the height for landscape
// pictures, the short side for portrait ones; even numbers, never stretched.
TEST(TodaysFormats, HeightBasedSizesKeepTheShape) {
  struct Case {
    std::string_view size, videoSizeCell;
    TAspectChoice aspect;
    std::string expected;
  };
  const Case cases[] = {
      {"1280 x 720", "1920x1080", acOriginal, "1280x720"},
      {"1280 x 720", "640x480", acOriginal, "960x720"},
      {"854 x 480", "1920x1080", acOriginal, "854x480"},
      {"1920 x 1080", "1080x1920", acOriginal, "1080x1920"},  // a phone held upright
      {"640 x 360", "720x576", acStandard, "480x360"},
      {"640 x 360", "2048x858", acOriginal, "860x360"},  // 2.39:1 film
      {"3840 x 2160", "720x576", acWide, "3840x2160"},
      {"Original", "640x480", acOriginal, ""},
  };
  for (const Case& c : cases) {
    TSettingLists lists;
    FillProfileLists(opMp4H264, lists);
    TBatchChoices choices;
    choices.CatalogueText = ProfileText(opMp4H264);
    choices.Lists = ListTexts(lists);
    choices.Lists.VideoSize = c.size;
    choices.CurrentExtension = "MP4";
    choices.Aspect = c.aspect;
    const TOutputOptions o = RowOutputOptions(choices, TBatchRow{"/m/a.mov", std::string(c.videoSizeCell), true});
    EXPECT_EQ(o.FrameSize, c.expected) << c.size << " of " << c.videoSizeCell;
  }
  // Described formats keep their sizes as the list gives them.
  TBatchChoices described;
  described.CatalogueText = ProfileText(opAvi);
  TSettingLists lists;
  FillProfileLists(opAvi, lists);
  described.Lists = ListTexts(lists);
  described.Lists.VideoSize = "320 x 240 (VGA)";
  described.CurrentExtension = "AVI";
  EXPECT_EQ(RowOutputOptions(described, TBatchRow{"/m/a.avi", "1920x1080", true}).FrameSize, "320x240");
}

}  // namespace
}  // namespace vx
