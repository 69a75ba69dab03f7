// Audio output: synchronisation with the source's clock (silence, trimming,
// compensation), channel and rate conversion, and that every sample reaches
// the encoder exactly once.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <regex>

#include "EngineTestSupport.h"

using namespace vx;
using namespace vx::test;

namespace {

std::vector<int16_t> Samples16(const std::vector<uint8_t>& bytes) {
  std::vector<int16_t> samples(bytes.size() / 2);
  std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
  return samples;
}

// Stereo frames of a 16-bit PCM payload.
int64_t StereoFrames(const std::string& path) { return static_cast<int64_t>(ReadAudioPayload(path).size() / 4); }

// The log lines of `task` that begin with `prefix`.
std::vector<std::string> LinesStarting(const TTestTask& task, const std::string& prefix) {
  std::vector<std::string> lines;
  for (const auto& [level, text] : task.LogLines)
    if (text.rfind(prefix, 0) == 0) lines.push_back(text);
  return lines;
}

// A clip whose audio (16-bit PCM, so every sample is known) starts late.
std::string LateAudioClip(double delay) {
  TestClipSpec spec;
  spec.width = 160;
  spec.height = 120;
  spec.audioCodec = "pcm_s16le";
  spec.audioDelaySeconds = delay;
  spec.seconds = delay + 1.5;
  return MadeClip("late-audio-" + std::to_string(static_cast<int>(delay * 1000)) + "ms-then-1500ms.mkv", spec);
}

}  // namespace

TEST(AudioOutputTest, LateAudioStartIsPrecededBySilence) {
  // 0.5 s of silence fits into one block; 2 s do not (131072 bytes per
  // block) and are still added at once, before the first samples, so that
  // those keep their place.
  for (const double delay : {0.5, 2.0}) {
    SCOPED_TRACE(delay);
    const std::string input = LateAudioClip(delay);
    const std::string output = OutputPath("late-audio.wav");
    TTestTask task;
    task.SetEngineVerbosity(3);
    ASSERT_EQ(RunConversion(task, input, output, {{"vn", ""}, {"acodec", "pcm_s16le"}, {"async", "1"}}), "");
    const int64_t sourceFrames = static_cast<int64_t>(ReadPacketFacts(input).Audio.Bytes / 4);
    const std::vector<int16_t> out = Samples16(ReadAudioPayload(output));
    const auto silence = static_cast<int64_t>(std::llround(delay * 44100));
    EXPECT_NEAR(static_cast<double>(out.size() / 2), static_cast<double>(sourceFrames + silence), 50);
    const auto firstSound = std::find_if(out.begin(), out.end(), [](int16_t s) { return s != 0; }) - out.begin();
    EXPECT_NEAR(static_cast<double>(firstSound / 2), static_cast<double>(silence), 50);
    EXPECT_EQ(LinesStarting(task, "adding ").size(), 1u);
    EXPECT_TRUE(LinesStarting(task, "discarding ").empty());
  }
}

TEST(AudioOutputTest, OutputAheadOfTheSourceIsTrimmed) {
  // The source's time line begins half a second before the output's start:
  // that half second is discarded, the rest kept sample for sample.
  const std::string input = TestClipPath(TestClip::AudioWav);
  const std::string output = OutputPath("trimmed.wav");
  TTestTask task;
  task.SetEngineVerbosity(3);
  ASSERT_EQ(RunConversion(task, input, output, {{"acodec", "pcm_s16le"}, {"async", "1"}}, {{"itsoffset", "-0.5"}}), "");
  EXPECT_EQ(StereoFrames(output), StereoFrames(input) - 22050);
  EXPECT_FALSE(LinesStarting(task, "discarding ").empty());
  EXPECT_TRUE(LinesStarting(task, "adding ").empty());

  // The same source without synchronisation keeps every sample.
  TTestTask unsynced;
  ASSERT_EQ(RunConversion(unsynced, input, output, {{"acodec", "pcm_s16le"}}, {{"itsoffset", "-0.5"}}), "");
  EXPECT_EQ(StereoFrames(output), StereoFrames(input));
}

TEST(AudioOutputTest, DriftIsLeftAloneBelowFiftySamplesAndCompensatedWithinTheMethodsBound) {
  // The source's time stamps run faster than its samples (itsscale): a tiny
  // drift (under 9 samples over the clip) is ignored; a steady one of about
  // 220 samples per second is first met with silence (the stream is still at
  // its start), then compensated by at most 100 samples per call.
  const std::string input = TestClipPath(TestClip::AudioWav);
  const std::string output = OutputPath("drift.wav");
  {
    TTestTask task;
    task.SetEngineVerbosity(3);
    ASSERT_EQ(
        RunConversion(task, input, output, {{"acodec", "pcm_s16le"}, {"async", "100"}}, {{"itsscale", "0:1.0001"}}),
        "");
    EXPECT_EQ(StereoFrames(output), StereoFrames(input));
    for (const char* prefix : {"adding ", "discarding ", "compensating "})
      EXPECT_TRUE(LinesStarting(task, prefix).empty()) << prefix;
  }
  TTestTask task;
  task.SetEngineVerbosity(3);
  ASSERT_EQ(RunConversion(task, input, output, {{"acodec", "pcm_s16le"}, {"async", "100"}}, {{"itsscale", "0:1.005"}}),
            "");
  EXPECT_EQ(LinesStarting(task, "adding ").size(), 1u);
  EXPECT_TRUE(LinesStarting(task, "discarding ").empty());
  const auto lines = LinesStarting(task, "compensating audio timestamp drift:");
  ASSERT_FALSE(lines.empty());
  const std::regex pattern(R"(compensating audio timestamp drift:(-?[0-9.]+) compensation:(-?[0-9]+) in:44100)");
  int largest = 0;
  for (const std::string& line : lines) {
    std::smatch m;
    ASSERT_TRUE(std::regex_match(line, m, pattern)) << line;
    const double drift = std::stod(m[1]);
    const int comp = std::stoi(m[2]);
    EXPECT_GT(drift, 50);
    EXPECT_EQ(comp, std::min(100, static_cast<int>(drift)));
    largest = std::max(largest, comp);
  }
  EXPECT_EQ(largest, 100);
  // The resampler stretched the audio, by no more than the bound allows.
  const int64_t added = StereoFrames(output) - StereoFrames(input);
  EXPECT_GT(added, 50);
  EXPECT_LT(added, 50 + 100 * 4);
}

TEST(AudioOutputTest, MonoBecomesStereoAtTheSameRate) {
  const std::string input = TestClipPath(TestClip::MonoAvi);
  const std::string mono = OutputPath("mono.wav");
  const std::string stereo = OutputPath("mono-to-stereo.wav");
  TTestTask first, second;
  ASSERT_EQ(RunConversion(first, input, mono, {{"vn", ""}, {"acodec", "pcm_s16le"}, {"ac", "1"}}), "");
  ASSERT_EQ(RunConversion(second, input, stereo, {{"vn", ""}, {"acodec", "pcm_s16le"}, {"ac", "2"}}), "");
  const TMediaFacts facts = ReadMediaFacts(stereo);
  EXPECT_EQ(facts.Channels, 2);
  EXPECT_EQ(facts.SampleRate, 22050);
  const std::vector<int16_t> m = Samples16(ReadAudioPayload(mono));
  const std::vector<int16_t> s = Samples16(ReadAudioPayload(stereo));
  ASSERT_EQ(s.size(), 2 * m.size());
  int64_t loud = 0;
  for (size_t i = 0; i < m.size(); ++i) {
    ASSERT_EQ(s[2 * i], s[2 * i + 1]) << i;
    ASSERT_NEAR(s[2 * i], m[i] * M_SQRT1_2, 2) << i;  // the library's mono-to-stereo mix
    loud += std::abs(m[i]) > 1000;
  }
  EXPECT_GT(loud, static_cast<int64_t>(m.size() / 4));
}

TEST(AudioOutputTest, EverySampleReachesTheEncoderOnce) {
  // PCM widths: the output holds exactly the source's samples at the codec's
  // width. A rate change keeps the duration to the sample: the resampler's
  // tail is flushed at the end.
  struct Case {
    const char* codec;
    const char* rate;
    int bytesPerSample;
  };
  const Case cases[] = {{"pcm_s16le", "44100", 2}, {"pcm_s24le", "44100", 3}, {"pcm_s32le", "44100", 4},
                        {"pcm_u8", "44100", 1},    {"pcm_alaw", "44100", 1},  {"pcm_s16le", "48000", 2},
                        {"pcm_s16le", "8000", 2}};
  const std::string input = TestClipPath(TestClip::AudioWav);
  const int64_t sourceFrames = StereoFrames(input);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.codec) + " @ " + c.rate);
    const std::string output = OutputPath("width.wav");
    TTestTask task;
    ASSERT_EQ(RunConversion(task, input, output, {{"acodec", c.codec}, {"ar", c.rate}}), "");
    const double expected = static_cast<double>(sourceFrames) * std::stoi(c.rate) / 44100.0;
    const auto bytes = static_cast<int64_t>(ReadAudioPayload(output).size());
    EXPECT_EQ(bytes % (c.bytesPerSample * 2), 0);
    EXPECT_NEAR(static_cast<double>(bytes / (c.bytesPerSample * 2)), expected, 1.0);
  }

  // A frame-based encoder gets whole frames and, at the end, the short rest.
  const std::string mp2 = OutputPath("frames.mp2");
  TTestTask task;
  ASSERT_EQ(RunConversion(task, input, mp2, {{"acodec", "mp2"}}), "");
  EXPECT_EQ(ReadPacketFacts(mp2).Audio.Count, static_cast<int>((sourceFrames + 1151) / 1152));
}
