// Loudness: the measurement of a file's sound as an output mixes it, the
// filter text that normalises it, and the two passes through real encoders.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <optional>
#include <string>

#include "EngineTestSupport.h"
#include "engine/Loudness.h"

using namespace vx;
using namespace vx::test;

namespace {

std::optional<TLoudness> MeasureLoudnessOf(const std::string& path, int channels = 0, int rate = 0) {
  std::string error;
  auto measured = MeasureLoudness(path, channels, rate, nullptr, error);
  EXPECT_TRUE(measured) << path << ": " << error;
  return measured;
}

// A 12 s speech-like or music-like stereo WAV at `lufs`: made at its own
// level, measured, then made again with the gain that puts it there.
std::string LoudnessSourceAt(TestClipSpec::Sound sound, double lufs, const std::string& name) {
  TestClipSpec spec;
  spec.formatName = "wav";
  spec.seconds = 12;
  spec.videoCodec.clear();
  spec.audioCodec = "pcm_s16le";
  spec.sampleRate = 48000;
  spec.channels = 2;
  spec.sound = sound;
  std::string error;
  const std::string path = OutputPath(name + ".wav");
  // A loud sound clips at its own level: a second correction settles it.
  for (int attempt = 0; attempt < 3; ++attempt) {
    if (!WriteTestClip(spec, path, error)) ADD_FAILURE() << error;
    const auto own = MeasureLoudnessOf(path);
    if (!own) return "";
    if (std::fabs(own->Integrated - lufs) < 0.1) break;
    spec.soundGainDb += lufs - own->Integrated;
  }
  return path;
}

}  // namespace

TEST(LoudnessTest, MeasuresTheSoundAsTheOutputMixesIt) {
  // The tone clip: 440 Hz at 0.4 of full scale in both channels. Each
  // channel's mean square is 0.08; the meter's weighting leaves 440 Hz
  // within a few tenths of a dB.
  const std::string clip = TestClipPath(TestClip::AudioWav);
  const auto stereo = MeasureLoudnessOf(clip);
  ASSERT_TRUE(stereo);
  EXPECT_NEAR(stereo->Integrated, -0.691 + 10 * std::log10(2 * 0.08), 0.5);
  EXPECT_NEAR(stereo->TruePeak, 20 * std::log10(0.4), 0.3);
  EXPECT_LT(stereo->Range, 1.0);
  // Folded to mono by the engine's rule the two equal channels become one
  // of the same level: 3 dB less loudness, the same peak.
  const auto mono = MeasureLoudnessOf(clip, 1, 22050);
  ASSERT_TRUE(mono);
  EXPECT_NEAR(mono->Integrated, stereo->Integrated - 3.01, 0.3);
  EXPECT_NEAR(mono->TruePeak, stereo->TruePeak, 0.3);
}

TEST(LoudnessTest, SilenceAndFilesWithoutSoundGiveReasons) {
  TestClipSpec spec;
  spec.formatName = "wav";
  spec.videoCodec.clear();
  spec.audioCodec = "pcm_s16le";
  spec.beepAt = 100;  // silent throughout
  const std::string silent = MadeClip("silent-2s.wav", spec);
  std::string error;
  EXPECT_FALSE(MeasureLoudness(silent, 0, 0, nullptr, error));
  EXPECT_EQ(error, "the sound is silent");

  spec.formatName.clear();
  spec.videoCodec = "mpeg4";
  spec.audioCodec.clear();
  const std::string mute = MadeClip("no-sound.avi", spec);
  EXPECT_FALSE(MeasureLoudness(mute, 0, 0, nullptr, error));
  EXPECT_EQ(error, "the file has no sound");

  // A stop asked for ends the measurement without a result.
  EXPECT_FALSE(MeasureLoudness(
      TestClipPath(TestClip::AudioWav), 0, 0, [] { return true; }, error));
  EXPECT_EQ(error, "stopped");
}

TEST(LoudnessTest, FilterTextCarriesTheMeasurementInEveryLocale) {
  LoadLibraries();
  struct Case {
    TLoudness measured;
    double target, ceiling, offset;
    const char* expected;
  };
  const Case cases[] = {
      {{-30.25, 6.5, -12.0, -40.25},
       -16,
       -1,
       0,
       "I=-16000/1000:TP=-1000/1000:LRA=50000/1000:measured_I=-30250/1000:measured_TP=-12000/1000:"
       "measured_LRA=6500/1000:measured_thresh=-40250/1000:offset=0/1000:"},
      // A steady sound has no loudness range; the filter would take 0 as
      // "not measured" and fall back to its dynamic mode.
      {{-10, 0, -0.0001, -20},
       -23,
       -2,
       1.35,
       "I=-23000/1000:TP=-2000/1000:LRA=50000/1000:measured_I=-10000/1000:measured_TP=-10/1000:"
       "measured_LRA=10/1000:measured_thresh=-20000/1000:offset=1350/1000:"},
  };
  for (const Case& c : cases) {
    std::string text = LoudnormFilterText(c.target, c.measured, c.ceiling, c.offset);
    // The widest range depends on the library: 20 in older ones.
    const auto lra = text.find(":LRA=20000/1000:");
    if (lra != std::string::npos) text.replace(lra, 16, ":LRA=50000/1000:");
    EXPECT_NE(text.find(c.expected), std::string::npos) << text;
    EXPECT_EQ(text.rfind("loudnorm=", 0), 0u) << text;
    EXPECT_NE(text.find(":linear=true"), std::string::npos) << text;
    EXPECT_EQ(text.find('.'), std::string::npos) << text;
  }
}

TEST(LoudnessTest, SpeechAndMusicComeOutAtTheTargetUnderTheCeiling) {
  LoadLibraries();
  struct Output {
    const char* codec;
    const char* extension;
  };
  const Output outputs[] = {{"aac", "mp4"}, {"libmp3lame", "mp3"}};
  struct Sound {
    TestClipSpec::Sound sound;
    const char* name;
  };
  const Sound sounds[] = {{TestClipSpec::Sound::Speech, "speech"}, {TestClipSpec::Sound::Music, "music"}};
  int run = 0;
  for (const Sound& sound : sounds) {
    for (const double level : {-30.0, -10.0}) {
      const std::string name = std::string(sound.name) + std::to_string(static_cast<int>(level));
      const std::string source = LoudnessSourceAt(sound.sound, level, name);
      ASSERT_FALSE(source.empty());
      for (const Output& output : outputs) {
        // Each target in turn, so that every one meets both levels.
        const double target = std::array<double, 3>{-23, -16, -14}[run++ % 3];
        SCOPED_TRACE(name + " to " + std::to_string(static_cast<int>(target)) + " LUFS as " + output.codec);
        std::string error;
        const auto plan = PlanLoudness(source, 2, 48000, target, kLossyPeakCeiling, nullptr, error);
        ASSERT_TRUE(plan) << error;
        ASSERT_NEAR(plan->Source.Integrated, level, 0.3);
        EXPECT_FALSE(plan->Limited);
        const std::string path = OutputPath("loudness-" + name + "-" + output.codec + "." + output.extension);
        TTestTask task;
        ASSERT_EQ(RunConversion(task, source, path, {{"acodec", output.codec}, {"ab", "160000"}, {"af", plan->Filter}}),
                  "");
        const auto result = MeasureLoudnessOf(path);
        ASSERT_TRUE(result);
        EXPECT_NEAR(result->Integrated, target, 1.0);
        EXPECT_LE(result->TruePeak, kLoudnessPeakCeiling);
        // The filter neither shortens nor lengthens the sound.
        EXPECT_NEAR(ReadMediaFacts(path).DurationSeconds, 12.0, 0.15);
      }
    }
  }
}

// Where one gain for the whole sound would push its clicks over the
// ceiling, the filter limits those peaks itself and still reaches the
// target.
TEST(LoudnessTest, PeaksThatTheGainWouldPushOverTheCeilingAreLimited) {
  LoadLibraries();
  const std::string source = LoudnessSourceAt(TestClipSpec::Sound::MusicWithClicks, -30, "clicks-30");
  ASSERT_FALSE(source.empty());
  std::string error;
  const auto plan = PlanLoudness(source, 0, 0, -14, kLossyPeakCeiling, nullptr, error);
  ASSERT_TRUE(plan) << error;
  ASSERT_TRUE(plan->Limited);
  ASSERT_GT(plan->Source.TruePeak + (-14 - plan->Source.Integrated), 0.0) << "the clicks must reach past full scale";
  for (const char* codec : {"aac", "libmp3lame"}) {
    SCOPED_TRACE(codec);
    const std::string path = OutputPath(std::string("loudness-clicks-") + codec + (codec[0] == 'a' ? ".mp4" : ".mp3"));
    TTestTask task;
    ASSERT_EQ(RunConversion(task, source, path, {{"acodec", codec}, {"af", plan->Filter}}), "");
    const auto result = MeasureLoudnessOf(path);
    ASSERT_TRUE(result);
    EXPECT_NEAR(result->Integrated, -14, 1.0);
    EXPECT_LE(result->TruePeak, kLoudnessPeakCeiling);
    EXPECT_NEAR(ReadMediaFacts(path).DurationSeconds, 12.0, 0.15);
  }
}

// A filter that holds sound back (the limiter looks 3 s ahead) leaves the
// sound where the source had it beside the pictures: a late start and a
// gap in the source's sound keep their places.
TEST(LoudnessTest, FilteredSoundKeepsItsPlaceBesideThePictures) {
  TestClipSpec spec;
  spec.width = 160;
  spec.height = 120;
  spec.seconds = 8;
  spec.audioDelaySeconds = 1.0;
  spec.audioGapStart = 4.0;
  spec.audioGapSeconds = 1.0;
  const std::string input = MadeClip("late-gapped-sound-8s.avi", spec);
  const std::string output = OutputPath("filtered-in-step.mkv");
  TTestTask task;
  ASSERT_EQ(RunConversion(task, input, output,
                          {{"vcodec", "mpeg4"}, {"acodec", "mp2"}, {"af", "loudnorm=I=-16:TP=-2:print_format=none"}}),
            "");
  const TPacketFacts in = ReadPacketFacts(input);
  const TPacketFacts out = ReadPacketFacts(output);
  ASSERT_GT(out.Audio.Count, 0);
  const double frame = 1.0 / 25;
  EXPECT_NEAR(out.Audio.First - out.Video.First, in.Audio.First - in.Video.First, frame);
  EXPECT_NEAR(out.Audio.End - out.Video.End, in.Audio.End - in.Video.End, frame);
}

TEST(LoudnessTest, CopiedSoundCannotBeFiltered) {
  TTestTask task;
  const std::string output = OutputPath("copied-filtered.wav");
  EXPECT_EQ(RunConversion(task, TestClipPath(TestClip::AudioWav), output, {{"acodec", "copy"}, {"af", "volume=2"}}),
            "-acodec copy and -af are incompatible (frames are not decoded)");
}

TEST(LoudnessTest, AChainThatCannotBeBuiltEndsTheRunWithItsReason) {
  TTestTask task;
  const std::string output = OutputPath("bad-filter.mp3");
  const std::string message =
      RunConversion(task, TestClipPath(TestClip::AudioWav), output, {{"acodec", "libmp3lame"}, {"af", "nosuchfilter"}});
  EXPECT_EQ(message.rfind("The audio filter 'nosuchfilter' cannot be used: ", 0), 0u) << message;
}
