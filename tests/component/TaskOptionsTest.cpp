// The records of the front end applied to an engine.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

#include "TestMedia.h"
#include "component/TaskOptions.h"

namespace vx {
namespace {

// Each test gets a fresh engine whose task has been prepared after the libraries are loaded, so no
// option set by one test carries over to another.
class TaskOptionsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::LoadLibraries();
    engine.PrepareTask();
  }
  TCustomFFmpeg engine;
};

TEST_F(TaskOptionsTest, InputTimesAndProgramFollowTheirRules) {
  TInputOptions options;
  options.StartTime = 1500;
  options.ProgramID = 0;
  // Input times are scaled by 1000 on the way in: a StartTime of 1500 reaches the engine as
  // 1500000.
  ApplyInputOptions(engine, options);
  EXPECT_EQ(engine.Options().Input.StartTime, 1500000);
  EXPECT_EQ(engine.Options().Input.ProgramId, 0);

  // A second engine is needed because `engine` already holds 1500. A default TInputOptions must
  // leave both values at the engine's zeros.
  TCustomFFmpeg untouched;
  untouched.PrepareTask();
  ApplyInputOptions(untouched, TInputOptions{});  // defaults: nothing applied
  EXPECT_EQ(untouched.Options().Input.StartTime, 0);
  EXPECT_EQ(untouched.Options().Input.ProgramId, 0);

  TInputOptions unknown;
  unknown.ForceFormat = "nosuchformat";
  // A forced format that the engine does not know raises FFMpegException instead of being ignored.
  EXPECT_THROW(ApplyInputOptions(engine, unknown), FFMpegException);
}

TEST_F(TaskOptionsTest, FieldsAppliedAlwaysOverrideTheExtraOptionText) {
  TOutputOptions options;
  // The text mixes CRLF, CR and LF line ends and leading blanks. Every line is still read as
  // key=value. The expected values show that the set fields win over async, alang, slang, vsync
  // and copyts.
  options.ExtOptions = "  async=5\r\nalang=fre\rslang=ger\nvsync=2\ncopyts=\nt=7\n";
  options.AudioLanguage = "";
  ApplyOutputOptions(engine, options);
  EXPECT_EQ(engine.Options().Audio.AudioSyncMethod, 0);
  EXPECT_EQ(engine.Options().Audio.AudioLanguage, "");
  EXPECT_EQ(engine.Options().Subtitle.SubtitleLanguage, "");
  EXPECT_EQ(engine.Options().Video.VideoSyncMethod, -1);
  EXPECT_FALSE(engine.Options().Limits.CopyTs);
  // Fields that are not set leave the text's value alone.
  EXPECT_EQ(engine.Options().Limits.TotalDuration, 7000);
}

// The thread count reaches the engine as a task setting; the option text
// "threads" stays refused, also when the field is set.
TEST_F(TaskOptionsTest, CodecThreadsComeFromTheFieldNeverFromTheOptionText) {
  // Zero is passed through as it stands, like the other counts.
  for (const std::int32_t count : {1, 3, 0}) {
    TOutputOptions options;
    options.CodecThreads = count;
    ApplyOutputOptions(engine, options);
    EXPECT_EQ(engine.CodecThreads(), count);
  }
  // The text key "threads" is refused even when it agrees with the field.
  TOutputOptions text;
  text.CodecThreads = 2;
  text.ExtOptions = "threads=2\n";
  EXPECT_THROW(ApplyOutputOptions(engine, text), FFMpegException);
  // A negative count is stored as 0.
  engine.SetCodecThreads(-4);
  EXPECT_EQ(engine.CodecThreads(), 0);
}

TEST_F(TaskOptionsTest, MetadataTextsEndAtTheirFirstZero) {
  TOutputOptions options;
  SetMetadataText(options.Title, "first");
  // Only the bytes before the first zero count. "first" with a zero at index 2 reads as "fi", and
  // the remaining "rst" bytes are ignored.
  options.Title[2] = '\0';                               // "fi", then stale bytes
  // Forty characters are cut to GenreTextSize - 1, which leaves room for the closing zero.
  SetMetadataText(options.Genre, std::string(40, 'g'));  // cut to the field
  options.Year = 2024;
  // A negative track number reaches the engine as 0.
  options.Track = -1;
  // RecordingTime feeds two settings. The limit becomes 2500000 (×1000) and TotalDuration becomes
  // 2500.
  options.RecordingTime = 2500;
  ApplyOutputOptions(engine, options);
  EXPECT_EQ(engine.Options().Output.Title, "fi");
  EXPECT_EQ(engine.Options().Output.Author, "");
  EXPECT_EQ(engine.Options().Output.Genre, std::string(GenreTextSize - 1, 'g'));
  EXPECT_EQ(engine.Options().Output.Year, 2024);
  EXPECT_EQ(engine.Options().Output.Track, 0);
  EXPECT_EQ(engine.Options().Limits.RecordingTime, 2500000);
  EXPECT_EQ(engine.Options().Limits.TotalDuration, 2500);
}

// Every case uses its own prepared task, so one refusal cannot affect the next. The engine's
// message must match exactly.
TEST_F(TaskOptionsTest, RefusedValuesRaiseTheEnginesMessages) {
  struct Case {
    void (*set)(TOutputOptions&);
    const char* message;
  };
  const Case cases[] = {
      {[](TOutputOptions& o) { o.VideoTag = "xvi"; }, "video tag parameter must be 4 chars"},
      {[](TOutputOptions& o) { o.AudioTag = "mp3xx"; }, "audio tag parameter must be 4 chars"},
      {[](TOutputOptions& o) { o.FrameSize = "big"; }, "Incorrect frame size"},
      {[](TOutputOptions& o) { o.FrameRate = "fast"; }, "Incorrect frame rate"},
      {[](TOutputOptions& o) { o.ForceFormat = "nosuchformat"; }, "Unknown output format: nosuchformat"},
  };
  for (const Case& c : cases) {
    TCustomFFmpeg task;
    task.PrepareTask();
    TOutputOptions options;
    c.set(options);
    try {
      ApplyOutputOptions(task, options);
      ADD_FAILURE() << "accepted: " << c.message;
    } catch (const std::exception& error) {
      EXPECT_EQ(std::string(error.what()), c.message);
    }
  }
}

TEST_F(TaskOptionsTest, TargetPresetTakesItsNorms) {
  // TargetNorm names the norm (1 pal, 2 ntsc) or asks for a guess (0, any
  // other value). A guess needs a frame rate: 25 fps means PAL, and a rate
  // that decides nothing, with no input open, leaves it to TargetRateNorm
  // (1 pal, any other value ntsc).
  struct Case {
    std::int32_t norm, rateNorm;
    const char* frameRate;
    int height;  // 0: refused
  };
  // Traced cases: norm 7 with 15 fps has nothing to decide from and no input, so rate norm 2 gives
  // NTSC 480. Norm 0 with rate norm 1 gives PAL 576. 25 fps gives PAL whatever rate norm 5 says. A
  // guess without any frame rate is refused.
  const Case cases[] = {
      {1, 2, "", 576}, {2, 1, "", 480}, {7, 2, "15", 480}, {0, 1, "15", 576}, {0, 5, "25", 576}, {0, 1, "", 0},
  };
  for (const Case& c : cases) {
    TCustomFFmpeg task;
    task.PrepareTask();
    TOutputOptions options;
    options.Target = 3;  // dvd
    options.TargetNorm = c.norm;
    options.TargetRateNorm = c.rateNorm;
    options.FrameRate = c.frameRate;
    const std::string label = std::to_string(c.norm) + "/" + std::to_string(c.rateNorm) + " at " + c.frameRate;
    if (c.height == 0) {
      try {
        ApplyOutputOptions(task, options);
        ADD_FAILURE() << "accepted: " << label;
      } catch (const FFMpegException& error) {
        EXPECT_EQ(std::string(error.what()), "frame_rate is invalid.") << label;
      }
      continue;
    }
    ApplyOutputOptions(task, options);
    EXPECT_EQ(task.Options().Video.FrameWidth, 720) << label;
    EXPECT_EQ(task.Options().Video.FrameHeight, c.height) << label;
    // The rate is compared with integer arithmetic. 25/1 gives 25000, and 30000/1001 gives
    // 30000000/1001 = 29970 after truncation.
    EXPECT_EQ(task.Options().Video.FrameRate.num * 1000 / task.Options().Video.FrameRate.den,
              c.height == 576 ? 25000 : 29970)
        << label;
  }
}

// Sets the process's time zone for one test and restores it.
class TTimeZone {
 public:
  // tzset makes the local-time conversions see the new TZ at once.
  explicit TTimeZone(const char* zone) {
    if (const char* old = std::getenv("TZ")) old_ = old;
    setenv("TZ", zone, 1);
    tzset();
  }
  // TZ is unset again if it was absent before the test, instead of being left set to an empty
  // value.
  ~TTimeZone() {
    if (old_)
      setenv("TZ", old_->c_str(), 1);
    else
      unsetenv("TZ");
    tzset();
  }

 private:
  // This stays empty when TZ was unset, which keeps "unset" apart from "set to an empty string".
  std::optional<std::string> old_;
};

TEST(LocalDateTimeTest, UsesTheOffsetInEffectAtThatMoment) {
  // POSIX rule: UTC+1, and UTC+2 from the last Sunday of March to the last Sunday of October at
  // 03:00.
  TTimeZone zone("CET-1CEST,M3.5.0,M10.5.0/3");
  struct Case {
    double dateTime;
    std::int64_t expected;
  };
  const Case cases[] = {
      {45474.5, 1719828000},                // 1 Jul 2024 12:00 summer time = 10:00 UTC
      {45306.5, 1705316400},                // 15 Jan 2024 12:00 standard time = 11:00 UTC
      {25569.0, -3600},                     // 1 Jan 1970 00:00 local
      {45306.5 + 0.4 / 86400, 1705316400},  // rounded to the second
      {45306.5 + 0.6 / 86400, 1705316401},
  };
  // The fraction is a part of a day (0.5 is noon), and the result rounds to the nearest second.
  // 0.4 s stays on the same second, while 0.6 s moves to the next.
  for (const Case& c : cases) EXPECT_EQ(LocalDateTimeToUnixSeconds(c.dateTime), c.expected) << c.dateTime;
}

TEST(LocalDateTimeTest, TimestampFieldSetsTheRecordTime) {
  // This test has no fixture, so it loads the libraries itself.
  test::LoadLibraries();
  TTimeZone zone("UTC0");
  struct Case {
    double timestamp;
    std::optional<std::int64_t> expected;  // none: about now
  };
  // Under UTC the 45306.5 noon maps to 1705320000, which is 3600 past the CET result. A timestamp
  // of 0 stands for the current time, checked within 5 s. A negative timestamp gives 0.
  for (const Case& c : {Case{45306.5, 1705320000}, Case{0.0, std::nullopt}, Case{-1.0, 0}}) {
    TCustomFFmpeg engine;
    engine.PrepareTask();
    TOutputOptions options;
    options.Timestamp = c.timestamp;
    ApplyOutputOptions(engine, options);
    if (c.expected)
      EXPECT_EQ(engine.Options().Output.RecordTimestamp, *c.expected);
    else
      EXPECT_NEAR(static_cast<double>(engine.Options().Output.RecordTimestamp), static_cast<double>(std::time(nullptr)),
                  5.0);
  }
}

}  // namespace
}  // namespace vx
