// Loudness normalisation through the component: the first pass on the
// task's thread, the filter it gives the engine, and the row's log lines.
#include <gtest/gtest.h>

#include "ConverterTestSupport.h"
#include "engine/Loudness.h"

namespace vx {
namespace {

using test::TEventRecorder;
using TKind = TEventRecorder::TKind;

// Each test converts one clip into a single output with a loudness target, then checks the task's
// log lines and, where the sound is normalised, measures the written file again.
class LoudnessStepTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::LoadLibraries();
    ASSERT_TRUE(converter.LoadLibraries("", 1)) << converter.LastError();
    // Attaching before any task is added lets the recorder collect every event of the batch,
    // including this task's log lines and its end.
    recorder.Attach(converter);
  }
  // Converts input with options into name and returns the task's log lines;
  // the task must end Done.
  std::vector<std::string> Convert(const std::string& input, const std::string& name,
                                   const std::function<void(TOutputOptions&)>& adjust) {
    // A negative index means the task was not added; the check records the failure, but the method
    // carries on.
    const std::int32_t index = converter.AddInputTask(input, nullptr);
    EXPECT_GE(index, 0) << converter.LastError();
    TOutputOptions options;
    options.AudioCodec = "libmp3lame";
    options.VideoDisable = true;
    adjust(options);
    EXPECT_TRUE(converter.SetTaskOutput(index, test::ConverterOutputPath(name), &options)) << converter.LastError();
    converter.StartTasks(1);
    EXPECT_TRUE(recorder.WaitForBatchEnd());
    std::vector<std::string> lines;
    // Only events carrying this task's index count: Log events give the returned lines, and the
    // Terminate event must report a finished task without an exception.
    for (const auto& event : recorder.Events()) {
      if (event.Kind == TKind::Log && event.Index == index) lines.push_back(event.Text);
      if (event.Kind == TKind::Terminate && event.Index == index) {
        EXPECT_TRUE(event.Finished) << event.Text;
        EXPECT_FALSE(event.Exception) << event.Text;
      }
    }
    return lines;
  }
  static bool HasLine(const std::vector<std::string>& lines, const std::string& start) {
    // rfind from position 0 matches only at the start, so this is a prefix test: "Loudness of the
    // output: -23.1" matches the start "Loudness of the output: -2".
    for (const std::string& line : lines)
      if (line.rfind(start, 0) == 0) return true;
    return false;
  }
  TEventRecorder recorder;
  TConverter converter;
};

TEST_F(LoudnessStepTest, TheRowIsNormalisedAndItsLogGivesSourceAndOutput) {
  const auto lines = Convert(test::TestClipPath(test::TestClip::AudioWav), "normalised.mp3",
                             [](TOutputOptions& o) { o.Loudness = -23; });
  EXPECT_TRUE(HasLine(lines, "Loudness of the source: -8.")) << ::testing::PrintToString(lines);
  EXPECT_TRUE(HasLine(lines, "Loudness of the output: -2")) << ::testing::PrintToString(lines);
  std::string error;
  // The output is measured independently of the log: an integrated loudness of -22.4 passes the
  // check below, -24.1 fails it.
  const auto measured = MeasureLoudness(test::ConverterOutputPath("normalised.mp3"), 0, 0, nullptr, error);
  ASSERT_TRUE(measured) << error;
  EXPECT_NEAR(measured->Integrated, -23, 1.0);
  EXPECT_LE(measured->TruePeak, kLoudnessPeakCeiling);
}

TEST_F(LoudnessStepTest, CopiedSoundIsConvertedAndTheLogSaysWhyNotNormalised) {
  const auto lines = Convert(test::TestClipPath(test::TestClip::AudioWav), "copied.wav", [](TOutputOptions& o) {
    // Copying the sound leaves the engine nothing to filter, so the log must give the reason and
    // no output loudness.
    o.AudioCodec = "copy";
    o.Loudness = -16;
  });
  EXPECT_TRUE(HasLine(lines, "Loudness not normalised: this format copies the sound as it is"))
      << ::testing::PrintToString(lines);
  EXPECT_FALSE(HasLine(lines, "Loudness of the output"));
}

TEST_F(LoudnessStepTest, SilentSoundIsConvertedAndTheLogSaysWhyNotNormalised) {
  test::TestClipSpec spec;
  spec.formatName = "wav";
  spec.videoCodec.clear();
  spec.audioCodec = "pcm_s16le";
  spec.beepAt = 100;  // silent throughout
  const std::string silent = test::ConverterOutputPath("silent-source.wav");
  std::string error;
  ASSERT_TRUE(test::WriteTestClip(spec, silent, error)) << error;
  // The silent source was written into the output folder just above, so its path comes from
  // ConverterOutputPath rather than TestClipPath.
  const auto lines = Convert(silent, "silent.mp3", [](TOutputOptions& o) { o.Loudness = -16; });
  EXPECT_TRUE(HasLine(lines, "Loudness not normalised: the sound is silent")) << ::testing::PrintToString(lines);
}

}  // namespace
}  // namespace vx
