// The quality measurement against real conversions of small generated
// clips: quality levels come out in order, a damaged output measures low,
// and the turn, crop, bars and time range of a conversion are undone before
// the pictures are compared.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "ConverterTestSupport.h"
#include "HookTestSupport.h"
#include "component/QualityMeasure.h"
#include "component/QualityQueue.h"

namespace vx {
namespace {

using test::TestClipSpec;
using test::TEventRecorder;

class QualityMeasureTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::LoadLibraries();
    ASSERT_TRUE(converter.LoadLibraries("", 1)) << converter.LastError();
    recorder.Attach(converter);
  }

  // A 2 s 160x120 clip of moving vertical bars at a high bit rate, without
  // sound: made once per test program.
  static std::string Source(const std::string& name, const std::function<void(TestClipSpec&)>& adjust = {}) {
    const std::string path = test::TestOutputDir() + "/quality-source-" + name;
    if (std::filesystem::exists(path)) return path;
    TestClipSpec spec;
    spec.width = 160;
    spec.height = 120;
    spec.audioCodec.clear();
    spec.pattern = TestClipSpec::Pattern::MovingBars;
    spec.videoOptions = {{"b", "3000k"}};
    if (adjust) adjust(spec);
    const std::string part =
        path + ".part" + std::to_string(getpid()) + std::filesystem::path(path).extension().string();
    std::string error;
    if (!test::WriteTestClip(spec, part, error)) throw std::runtime_error(error);
    std::filesystem::rename(part, path);
    return path;
  }

  struct TJob {
    std::string Source;
    std::string Name;  // of the output, in the test's folder
    std::function<void(TOutputOptions&)> Adjust;
    std::int32_t StartTime_ms = 0;
  };

  // Converts each job's source (MPEG-4 video, no sound), two at a time; the
  // outputs' paths in job order. Once per test: the recorder keeps the end.
  std::vector<std::string> Convert(const std::vector<TJob>& jobs) {
    std::vector<std::string> outputs;
    for (const TJob& job : jobs) {
      TInputOptions input;
      input.StartTime = job.StartTime_ms;
      const std::int32_t index = converter.AddInputTask(job.Source, &input);
      EXPECT_GE(index, 0) << converter.LastError();
      TOutputOptions options;
      options.VideoCodec = "mpeg4";
      options.AudioDisable = true;
      if (job.Adjust) job.Adjust(options);
      outputs.push_back(test::ConverterOutputPath(job.Name));
      EXPECT_TRUE(converter.SetTaskOutput(index, outputs.back(), &options)) << converter.LastError();
    }
    converter.StartTasks(2);
    EXPECT_TRUE(recorder.WaitForBatchEnd());
    for (const TEventRecorder::TEvent& end : recorder.Terminations()) {
      if (end.Index >= 0) {
        EXPECT_TRUE(end.Finished && !end.Exception) << end.Text;
      }
    }
    return outputs;
  }

  TEventRecorder recorder;
  TConverter converter;
};

TEST_F(QualityMeasureTest, QualityLevelsComeOutInOrderAndABlankedHalfMeasuresLow) {
  const std::string source = Source("bars.avi");
  const std::string blackTopHalf = std::string("vhook=") + VEXLUNE_HOOK_BOX + " 0 0 160 60 000000";
  const std::vector<std::string> outputs =
      Convert({{source, "low.avi", [](TOutputOptions& o) { o.ExtOptions = "qscale=31"; }},
               {source, "high.avi", [](TOutputOptions& o) { o.ExtOptions = "qscale=2"; }},
               {source, "blanked.avi", [&](TOutputOptions& o) {
                  o.VideoBitrate = 800000;
                  o.ExtOptions = blackTopHalf;
                }}});
  ASSERT_EQ(outputs.size(), 3u);
  const TQualityResult low = MeasureQuality(source, outputs[0]);
  const TQualityResult high = MeasureQuality(source, outputs[1]);
  const TQualityResult blanked = MeasureQuality(source, outputs[2]);
  for (const TQualityResult* result : {&low, &high, &blanked}) {
    ASSERT_TRUE(result->Measured) << result->Error;
    // 50 pictures, 30 samples spread over them, each its own picture.
    EXPECT_EQ(result->Pictures, 30);
    EXPECT_EQ(result->Unpaired, 0);
  }
  EXPECT_GT(high.Ssim, 0.95);
  EXPECT_GT(high.Ssim, low.Ssim + 0.003);
  EXPECT_GT(high.Psnr, low.Psnr + 3);
  EXPECT_LT(blanked.Ssim, VisibleLossSsim);
  EXPECT_LT(blanked.Psnr, high.Psnr - 10);

  // Every picture compared: the same order, figures close to the samples'.
  TQualityOptions every;
  every.Pictures = 0;
  const TQualityResult lowWhole = MeasureQuality(source, outputs[0], every);
  const TQualityResult highWhole = MeasureQuality(source, outputs[1], every);
  ASSERT_TRUE(lowWhole.Measured && highWhole.Measured) << lowWhole.Error << highWhole.Error;
  EXPECT_EQ(highWhole.Pictures, 50);
  EXPECT_GT(highWhole.Ssim, lowWhole.Ssim + 0.003);
  EXPECT_NEAR(highWhole.Ssim, high.Ssim, 0.01);
  EXPECT_NEAR(lowWhole.Ssim, low.Ssim, 0.03);
}

TEST_F(QualityMeasureTest, TheConversionsTurnCropBarsAndStartAreUndoneBeforeComparing) {
  const std::string bars = Source("bars.avi");
  // Shown turned a quarter clockwise: the engine writes the bars across.
  const std::string turned = Source("turned.mp4", [](TestClipSpec& spec) { spec.displayRotation = 90; });
  // Every picture a key picture: a start time lands on its picture exactly
  // (elsewhere the engine starts at the key picture before it).
  const std::string keys = Source("keys.avi", [](TestClipSpec& spec) { spec.videoOptions.push_back({"g", "1"}); });
  const std::vector<std::string> outputs =
      Convert({{bars, "crop.avi",
                [](TOutputOptions& o) {
                  o.VideoBitrate = 800000;
                  o.CropLeft = 40;
                }},
               {bars, "bars.avi",
                [](TOutputOptions& o) {
                  o.VideoBitrate = 800000;
                  o.PadLeft = o.PadRight = 16;
                }},
               {keys, "start.avi",
                [](TOutputOptions& o) {
                  o.VideoBitrate = 800000;
                  o.RecordingTime = 800;
                },
                1000},
               {turned, "upright.avi", [](TOutputOptions& o) { o.VideoBitrate = 800000; }},
               // Upright the picture is portrait: the engine fits it into
               // the landscape frame with bars at the sides.
               {turned, "fitted.avi", [](TOutputOptions& o) {
                  o.VideoBitrate = 800000;
                  o.FrameSize = "160x120";
                }}});
  ASSERT_EQ(outputs.size(), 5u);

  TQualityOptions crop, pad, start;
  crop.SourceCrop.Left = 40;
  pad.OutputPad.Left = pad.OutputPad.Right = 16;
  start.SourceStart_ms = 1000;
  struct TCase {
    const char* What;
    std::string Source, Output;
    TQualityOptions Told;  // what the conversion did
  } cases[] = {
      {"crop", bars, outputs[0], crop}, {"bars", bars, outputs[1], pad},           {"start", keys, outputs[2], start},
      {"turn", turned, outputs[3], {}}, {"turn and bars", turned, outputs[4], {}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    const TQualityResult told = MeasureQuality(c.Source, c.Output, c.Told);
    ASSERT_TRUE(told.Measured) << told.Error;
    EXPECT_GT(told.Ssim, 0.95);
    if (std::string(c.What).starts_with("turn")) continue;  // the turn and its bars come from the source
    // Left out, the same conversion looks damaged.
    const TQualityResult untold = MeasureQuality(c.Source, c.Output);
    ASSERT_TRUE(untold.Measured) << untold.Error;
    EXPECT_LT(untold.Ssim, told.Ssim - 0.1);
  }
  // The sample made from 1.0 s on lasts 0.8 s: 20 pictures, each measured.
  const TQualityResult sample = MeasureQuality(keys, outputs[2], start);
  EXPECT_EQ(sample.Pictures, 20);
}

TEST_F(QualityMeasureTest, FilesThatCannotBeMeasuredSayWhy) {
  const std::string bars = Source("bars.avi");
  const TQualityResult sound = MeasureQuality(bars, test::TestClipPath(test::TestClip::AudioMp3));
  EXPECT_FALSE(sound.Measured);
  EXPECT_TRUE(sound.NoVideo);
  EXPECT_NE(sound.Error.find("no video stream"), std::string::npos) << sound.Error;

  const TQualityResult missing = MeasureQuality(bars, test::TestOutputDir() + "/quality-no-such-file.avi");
  EXPECT_FALSE(missing.Measured);
  EXPECT_FALSE(missing.NoVideo);
  EXPECT_NE(missing.Error.find("cannot open"), std::string::npos) << missing.Error;

  TQualityOptions stopped;
  stopped.Cancelled = [] { return true; };
  const TQualityResult cancelled = MeasureQuality(bars, bars, stopped);
  EXPECT_FALSE(cancelled.Measured);

  // A file against itself: identical pictures.
  const TQualityResult same = MeasureQuality(bars, bars);
  ASSERT_TRUE(same.Measured) << same.Error;
  EXPECT_DOUBLE_EQ(same.Ssim, 1.0);
  EXPECT_DOUBLE_EQ(same.Psnr, MaximumPsnr);
  EXPECT_EQ(QualitySsimText(same), "SSIM 1.000");
  EXPECT_EQ(QualityText(same), "SSIM 1.000, PSNR 100.0 dB (30 pictures)");
}

// The queue hands every result back with its row's ticket, on its own
// threads; rows dropped by Cancel, and a crop the row's options name, are
// handled as the callers expect.
TEST_F(QualityMeasureTest, TheQueueMeasuresRowsAwayFromTheCallerAndDropsCancelledOnes) {
  const std::string bars = Source("bars.avi");
  std::mutex lock;
  std::map<std::uint64_t, TQualityResult> results;
  std::set<std::uint32_t> threads;
  const auto done = [&](std::uint64_t ticket, const TQualityResult& result) {
    std::lock_guard guard(lock);
    results[ticket] = result;
    threads.insert(TEventRecorder::ThisThread());
  };
  {
    TQualityQueue queue(2);
    for (std::uint64_t ticket : {1u, 2u, 3u}) queue.Measure(ticket, bars, bars, {}, done);
    for (int i = 0; i < 6000 && queue.Pending() > 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(queue.Pending(), 0);
    {
      std::lock_guard guard(lock);
      ASSERT_EQ(results.size(), 3u);
      for (const auto& [ticket, result] : results) EXPECT_TRUE(result.Measured && result.Ssim == 1.0) << ticket;
      EXPECT_EQ(threads.count(TEventRecorder::ThisThread()), 0u);
    }

    // One thread: the rows behind the first are dropped at once; the one
    // being measured stops at its next picture. None is reported.
    queue.SetMaximumThreads(1);
    TQualityOptions every;
    every.Pictures = 0;
    for (std::uint64_t ticket : {4u, 5u, 6u}) queue.Measure(ticket, bars, bars, every, done);
    queue.Cancel();
    for (int i = 0; i < 6000 && queue.Pending() > 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(queue.Pending(), 0);
    // Queued again after the cancel: measured.
    queue.Measure(7, bars, bars, {}, done);
  }  // the queue waits for its rows' threads
  std::lock_guard guard(lock);
  EXPECT_EQ(results.count(5), 0u);
  EXPECT_EQ(results.count(6), 0u);
  EXPECT_LE(results.count(4), 1u);  // it may have ended before the cancel
  EXPECT_LE(results.count(7), 1u);  // or be dropped by the queue's end

  // The row's options: crop and bars as they were asked for; none for a
  // row without video or with its video copied.
  TOutputOptions output;
  output.CropLeft = 8;
  output.PadTop = output.PadBottom = 16;
  TQualityOptions options;
  ASSERT_TRUE(RowQualityOptions(output, options));
  EXPECT_EQ(options.SourceCrop.Left, 8);
  EXPECT_EQ(options.SourceCrop.Top, 0);
  EXPECT_EQ(options.OutputPad.Top, 16);
  EXPECT_EQ(options.OutputPad.Bottom, 16);
  output.VideoCodec = "copy";
  EXPECT_FALSE(RowQualityOptions(output, options));
  output.VideoCodec.clear();
  output.VideoDisable = true;
  EXPECT_FALSE(RowQualityOptions(output, options));
}

// Cancel's promise holds against a handler already under way: it returns
// only after that handler has, and no cancelled row is reported after it.
TEST(QualityQueueTest, CancelWaitsForAHandlerUnderWayAndReportsNothingAfter) {
  const TQualityMeter instant = [](const std::string&, const std::string&, const TQualityOptions&) {
    TQualityResult result;
    result.Measured = true;
    result.Ssim = 1;
    return result;
  };
  std::mutex lock;
  std::condition_variable changed;
  bool inHandler = false, release = false;
  std::vector<std::uint64_t> reported;
  TQualityQueue queue(1, instant, TThreadPriority::tpNormal);
  const auto done = [&](std::uint64_t ticket, const TQualityResult&) {
    std::unique_lock guard(lock);
    reported.push_back(ticket);
    inHandler = true;
    changed.notify_all();
    changed.wait(guard, [&] { return release; });
  };
  queue.Measure(1, "a", "b", {}, done);
  queue.Measure(2, "a", "b", {}, done);
  {
    std::unique_lock guard(lock);
    ASSERT_TRUE(changed.wait_for(guard, std::chrono::seconds(30), [&] { return inHandler; }));
  }
  std::atomic<bool> cancelled{false};
  std::thread canceller([&] {
    queue.Cancel();
    cancelled = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_FALSE(cancelled) << "Cancel returned while a handler was under way";
  {
    std::lock_guard guard(lock);
    release = true;
  }
  changed.notify_all();
  canceller.join();
  EXPECT_TRUE(cancelled);
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  std::lock_guard guard(lock);
  EXPECT_EQ(reported, std::vector<std::uint64_t>{1});
}

}  // namespace
}  // namespace vx
