/*
 * Tests the rules for a row's goal: reading and writing goal texts, planning a video bit rate that
 * fits a file size, correcting it after a result overshoots, which encoders and formats accept
 * which goal, and the quality search that meets an SSIM target. The planning checks rebuild the
 * file size from ContainerOverheadShare, treating container cost as a share of the whole file.
 * This shows the plan lands just under the limit. The search test calls NextQualityToTry until it
 * returns nothing, feeding back each try's likeness, then asks ChosenQuality for the final
 * setting.
 */
#include "profiles/FitSize.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

namespace vx {
namespace {

TEST(GoalText, ChoiceTextsReadBackAsTheirGoals) {
  struct Case {
    std::string_view text;
    std::optional<TRowGoal> want;
  };
  // "Size as set" and the empty text both read as the default goal; surrounding blanks are
  // allowed, but a missing blank before "MB", a word for the number, a size of zero or less, an
  // SSIM above 1 or a missing value are not.
  const Case cases[] = {
      {"Size as set", TRowGoal{}},
      {"", TRowGoal{}},
      {"Fit to 8 MB", TRowGoal{gkFitSize, 8, 0}},
      {"Fit to 100 MB", TRowGoal{gkFitSize, 100, 0}},
      {" Fit to 12.5 MB ", TRowGoal{gkFitSize, 12.5, 0}},
      {"Match SSIM 0.98", TRowGoal{gkMatchSsim, 0, 0.98}},
      {"Fit to a size typed in...", std::nullopt},
      {"Fit to 0 MB", std::nullopt},
      {"Fit to -3 MB", std::nullopt},
      {"Fit to 8MB", std::nullopt},
      {"Fit to eight MB", std::nullopt},
      {"Match SSIM 1.2", std::nullopt},
      {"Match SSIM", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.text));
    const auto goal = GoalFromText(c.text);
    ASSERT_EQ(goal.has_value(), c.want.has_value());
    if (!goal) continue;
    EXPECT_EQ(goal->Kind, c.want->Kind);
    EXPECT_DOUBLE_EQ(goal->SizeMB, c.want->SizeMB);
    EXPECT_DOUBLE_EQ(goal->Ssim, c.want->Ssim);
  }
  // Every item but the one that asks for a size stands for a goal, and its
  // goal gives the item's text back (the stored choice survives a restart).
  for (const std::string& text : GoalChoiceTexts()) {
    // The typed-size item only prompts for a number; GoalFromText gives it no goal, as the cases
    // above show.
    if (text == GoalTypedSizeText) continue;
    const auto goal = GoalFromText(text);
    ASSERT_TRUE(goal) << text;
    // Writing the read goal back must give the same text, so a stored choice reads back unchanged.
    EXPECT_EQ(GoalText(*goal), text);
  }
  // Whole sizes print without a decimal part, so 40 gives "Fit to 40 MB".
  EXPECT_EQ(FitSizeText(12.5), "Fit to 12.5 MB");
  EXPECT_EQ(FitSizeText(40), "Fit to 40 MB");
}

TEST(FitSizePlan, FillsTheSizeAfterSoundAndContainer) {
  struct Case {
    double sizeMB, seconds;
    std::int64_t audio;
    std::string_view extension;
  };
  const Case cases[] = {
      {8, 30, 128'000, "MP4"}, {25, 30, 128'000, "MKV"},  {8, 180, 128'000, "MP4"},
      {25, 180, 0, "AVI"},     {100, 600, 192'000, "TS"}, {64, 1200, 96'000, "WEBM"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.sizeMB) + " MB, " + std::to_string(c.seconds) + " s, " + std::string(c.extension));
    const TFitPlan plan = PlanFitSize(c.sizeMB, c.seconds, c.audio, c.extension);
    ASSERT_TRUE(plan.Possible) << plan.Message;
    // Megabytes are decimal here: 8 MB is 8,000,000 bytes.
    EXPECT_EQ(plan.SizeLimitBytes, static_cast<std::int64_t>(c.sizeMB * 1e6));
    // What the streams and the container would write at these rates.
    const double payload = (plan.VideoBitrate + c.audio) * c.seconds / 8.0;
    // Overhead is a share of the whole file, so the streams make up the rest of it and dividing by
    // that rest gives the file size.
    const double file = payload / (1.0 - ContainerOverheadShare(c.extension));
    // The plan aims between 95% and 97.5% of the limit, leaving room below it.
    EXPECT_LE(file, plan.SizeLimitBytes * 0.975);
    EXPECT_GE(file, plan.SizeLimitBytes * 0.95);
  }
}

TEST(FitSizePlan, TooSmallASizeNamesOneThatWorks) {
  struct Case {
    double sizeMB, seconds;
    std::int64_t audio;
  };
  // Audio alone already overflows most of these: 128,000 bits over 180 s is 2,880,000 bytes
  // against a 1 MB limit, and 320,000 bits over 600 s is 24,000,000 bytes against 8 MB.
  const Case cases[] = {{1, 180, 128'000}, {8, 3600, 128'000}, {1, 120, 0}, {8, 600, 320'000}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.sizeMB) + " MB over " + std::to_string(c.seconds) + " s");
    const TFitPlan plan = PlanFitSize(c.sizeMB, c.seconds, c.audio, "MP4");
    ASSERT_FALSE(plan.Possible);
    const std::int64_t works = SmallestWorkableSizeMB(c.seconds, c.audio, "MP4");
    EXPECT_NE(plan.Message.find("A size of " + std::to_string(works) + " MB or more would work."), std::string::npos)
        << plan.Message;
    EXPECT_NE(plan.Message.find("too small"), std::string::npos) << plan.Message;
    // The size it names works, and a megabyte less does not.
    EXPECT_TRUE(PlanFitSize(static_cast<double>(works), c.seconds, c.audio, "MP4").Possible);
    EXPECT_FALSE(PlanFitSize(static_cast<double>(works - 1), c.seconds, c.audio, "MP4").Possible);
  }
  // A length of 0 seconds counts as unknown, and the plan is refused with that message.
  const TFitPlan unknown = PlanFitSize(8, 0, 128'000, "MP4");
  EXPECT_FALSE(unknown.Possible);
  EXPECT_NE(unknown.Message.find("length of this file is not known"), std::string::npos);
}

TEST(FitSizePlan, CorrectionScalesTheRateByTheVideosOvershoot) {
  const double seconds = 60;
  const std::int64_t audio = 128'000, limit = 25'000'000;
  const TFitPlan plan = PlanFitSize(25, seconds, audio, "MP4");
  ASSERT_TRUE(plan.Possible);
  struct Case {
    double resultShare;  // the result's size as a share of the limit
  };
  for (const Case c : {Case{1.10}, Case{1.01}, Case{1.5}, Case{3.0}}) {
    SCOPED_TRACE(c.resultShare);
    // At 1.10, a 25,000,000-byte limit gives a result of 27,500,000 bytes.
    const auto result = static_cast<std::int64_t>(limit * c.resultShare);
    const std::int64_t next = CorrectedVideoBitrate(plan.VideoBitrate, result, limit, seconds, audio, "MP4");
    EXPECT_LT(next, plan.VideoBitrate);
    // An encoder that overshoots by the same factor again lands under the
    // limit with the corrected rate.
    const double keep = 1.0 - ContainerOverheadShare("MP4");
    const double audioBytes = audio * seconds / 8.0;
    const double videoOvershoot = (result * keep - audioBytes) / (plan.VideoBitrate * seconds / 8.0);
    // Applies the same factor to the corrected rate to predict the next file.
    const double nextFile = (next * seconds / 8.0 * videoOvershoot + audioBytes) / keep;
    EXPECT_LT(nextFile, limit);
    EXPECT_GT(nextFile, limit * 0.9);
  }
  // A result far under the aim raises the rate, one at the aim keeps it
  // about the same.
  EXPECT_GT(CorrectedVideoBitrate(plan.VideoBitrate, limit / 2, limit, seconds, audio, "MP4"), plan.VideoBitrate);
}

TEST(FitSizeFormats, WhatEachEncoderAndFormatCanDo) {
  struct Case {
    std::string_view codec;
    TRateMode mode;
  };
  const Case cases[] = {{"libx264", rmTwoPass},    {"libx265", rmTwoPass},
                        {"libvpx-vp9", rmOnePass}, {"mpeg4", rmTwoPass},
                        {"msmpeg4", rmTwoPass},    {"libxvid", rmTwoPass},
                        {"libsvtav1", rmOnePass},  {"rawvideo", rmNone},
                        {"copy", rmNone},          {"", rmNone}};
  // The x264, x265, MPEG-4 and Xvid encoders take two passes, VP9 and SVT-AV1 one, and raw video,
  // copying or no codec none.
  for (const Case& c : cases) EXPECT_EQ(RateModeFor(c.codec), c.mode) << c.codec;

  // Each encoder that keeps its own statistics file gets one in the row's
  // folder; the engine's pass log is there too.
  const std::string x264 = PassOptionLines("libx264", 1, "/tmp/row-1/pass");
  EXPECT_NE(x264.find("pass=1\n"), std::string::npos);
  EXPECT_NE(x264.find("passlogfile=/tmp/row-1/pass\n"), std::string::npos);
  EXPECT_NE(x264.find("vopt=stats=/tmp/row-1/pass-x264.log\n"), std::string::npos);
  // Inside x265-params the entries are split at ':', so the colon in the folder becomes '_' in the
  // stats path while passlogfile keeps it.
  EXPECT_EQ(PassOptionLines("libx265", 2, "/tmp/a:b/pass"),
            "pass=2\npasslogfile=/tmp/a:b/pass\nvopt=x265-params=pass=2:stats=/tmp/a_b/pass-x265.log\n");
  EXPECT_EQ(PassOptionLines("mpeg4", 2, "/t/p"), "pass=2\npasslogfile=/t/p\n");

  const TRowGoal fit{gkFitSize, 8, 0}, match{gkMatchSsim, 0, 0.98};
  // An empty text means the goal is accepted; otherwise the text is the message shown, naming the
  // profile without its file pattern.
  EXPECT_EQ(GoalRefusal(fit, "MP4 - H.264 Video (*.mp4)", "libx264", false, 0), "");
  EXPECT_EQ(GoalRefusal(fit, "AVI - DivX Video (*.avi)", "mpeg4", false, 0), "");
  EXPECT_EQ(GoalRefusal(fit, "AVI - Uncompress (*.avi)", "rawvideo", false, 0),
            "\"AVI - Uncompress\" stores its pictures uncompressed, without a bit rate, so it cannot fit a size.");
  EXPECT_NE(GoalRefusal(fit, "Video CD (*.mpg)", "mpeg1video", false, 1), "");
  EXPECT_NE(GoalRefusal(fit, "MP3 - Mpeg Layer3 Audio (*.mp3)", "", true, 0).find("has no video"), std::string::npos);
  EXPECT_NE(GoalRefusal(fit, "MKV - Matroska, Streams Copied (*.mkv)", "copy", false, 0), "");
  EXPECT_EQ(GoalRefusal(match, "WebM - AV1 Video (*.webm)", "libsvtav1", false, 0), "");
  EXPECT_NE(GoalRefusal(match, "AVI - DivX Video (*.avi)", "mpeg4", false, 0).find("constant-quality"),
            std::string::npos);
  // The default goal is never refused, even for uncompressed video.
  EXPECT_EQ(GoalRefusal(TRowGoal{}, "AVI - Uncompress (*.avi)", "rawvideo", false, 0), "");

  struct AudioCase {
    std::string_view codec;
    std::int32_t bitrate, rate, channels;
    bool disabled;
    std::int64_t want;
  };
  // PCM's estimate comes from its format: 48,000 samples × 2 channels × 16 bits is 1,536,000. A
  // copy uses the source's rate, passed as 256,000, and disabled audio counts as 0.
  const AudioCase audio[] = {
      {"pcm_s16le", 128'000, 48000, 2, false, 1'536'000},
      {"aac", 128'000, 48000, 2, false, 128'000},
      {"copy", -1, -1, -1, false, 256'000},  // the source's rate
      {"aac", 128'000, 48000, 2, true, 0},
  };
  for (const AudioCase& a : audio)
    EXPECT_EQ(AudioBitrateEstimate(a.codec, a.bitrate, a.rate, a.channels, 256'000, a.disabled), a.want) << a.codec;
}

// The search on encoders whose likeness falls along different curves: the
// choice reaches the target, is not much better than needed, and costs at
// most three tries.
TEST(QualitySearch, FindsTheCheapestSettingThatReachesTheTarget) {
  struct Case {
    std::string_view codec;
    std::function<double(double)> ssim;  // the samples' likeness at a setting
  };
  const Case cases[] = {
      {"libx264", [](double q) { return 1.0 - 0.0008 * q; }},       // 0.98 at 25
      {"libx264", [](double q) { return 1.0 - 0.00002 * q * q; }},  // 0.98 at 31.6
      {"libx265", [](double q) { return 0.995 - 0.0012 * q; }},     // 0.98 at 12.5
      {"libvpx-vp9", [](double q) { return 1.0 - 0.0005 * q; }},    // 0.98 at 40
      {"libsvtav1", [](double q) { return 0.99 - 0.0001 * (q - 20) * (q - 20) / 4; }},
      {"libx264", [](double q) { return 0.97 - 0.001 * q; }},  // never reaches it
  };
  const double target = 0.98;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.codec));
    const TQualityScale scale = *QualityScaleFor(c.codec);
    std::vector<TQualityTry> tries;
    // Asks for settings until NextQualityToTry has none left, recording each setting with its
    // likeness; the assertion keeps it to three tries.
    while (const auto next = NextQualityToTry(scale, tries, target)) {
      ASSERT_LT(tries.size(), 3u);
      tries.push_back({*next, c.ssim(*next), 0});
    }
    const double chosen = ChosenQuality(scale, tries, target);
    const double reached = c.ssim(chosen);
    // When even the scale's best setting misses the target, the chosen one must be the lowest
    // setting tried, which on these curves is the likeness closest to the target.
    if (c.ssim(scale.Best) < target) {
      // The best the scale tried: the closest one can come.
      EXPECT_DOUBLE_EQ(chosen, std::min_element(tries.begin(), tries.end(), [](auto& a, auto& b) {
                                 return a.Quality < b.Quality;
                               })->Quality);
      continue;
    }
    // Reached likeness must sit within 0.002 below and 0.005 above the target.
    EXPECT_GE(reached, target - 0.002);
    EXPECT_LE(reached, target + 0.005);
    // Scales without fractions only give whole settings.
    if (!scale.Fractional) {
      EXPECT_EQ(chosen, std::floor(chosen));
    }
  }
}

TEST(FitSizeText, MegabytesForMessages) {
  // Sizes print in decimal megabytes with at most two decimals and no trailing zeros: 7,654,321
  // bytes gives "7.65 MB".
  EXPECT_EQ(GoalMegabytesText(7'654'321), "7.65 MB");
  EXPECT_EQ(GoalMegabytesText(24'500'000), "24.5 MB");
  EXPECT_EQ(GoalMegabytesText(8'000'000), "8 MB");
}

}  // namespace
}  // namespace vx
