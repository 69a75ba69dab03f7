// Helpers of the converter tests: a recorder of the component's events and
// tasks made from the generated clips.
#pragma once

#include <unistd.h>

#include <QCoreApplication>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "TestMedia.h"
#include "component/Converter.h"

namespace vx::test {

// Every event a component raised, in the order it raised them (the events
// that matter here are serialised by the component's lock).
class TEventRecorder {
 public:
  enum class TKind { Progress, Log, Terminate };
  struct TEvent {
    TEvent(TKind kind, std::int32_t index) : Kind(kind), Index(index), Thread(ThisThread()) {}
    TKind Kind;
    std::int32_t Index;
    std::uint32_t Thread;  // system ID of the raising thread
    // Terminate
    bool Finished = false, Exception = false;
    std::string Text;  // Terminate: message; Log: line
    // Progress
    std::int32_t Frame = 0;
    // Log
    TLogLevel Level = llInfo;
  };

  // Connects to every event. OnProgress and OnTerminate, when set, run inside
  // the event before it is recorded (so a waiter sees their effect); set them
  // before the tasks start.
  void Attach(TCustomConverter& converter) {
    converter.SetOnProgress([this](std::int32_t index, std::int32_t frame, std::int32_t, std::int32_t, float, float,
                                   std::int64_t, std::int32_t) {
      if (OnProgress) OnProgress(index, frame);
      TEvent event(TKind::Progress, index);
      event.Frame = frame;
      Add(event);
    });
    converter.SetOnLog([this](std::int32_t index, TLogLevel level, const std::string& text) {
      TEvent event(TKind::Log, index);
      event.Level = level;
      event.Text = text;
      Add(event);
    });
    converter.SetOnTerminate([this](std::int32_t index, bool finished, bool exception, const std::string& message) {
      TEvent event(TKind::Terminate, index);
      event.Finished = finished;
      event.Exception = exception;
      event.Text = message;
      if (OnTerminate) OnTerminate(index);
      Add(event);
    });
  }

  std::function<void(std::int32_t index, std::int32_t frame)> OnProgress;
  std::function<void(std::int32_t index)> OnTerminate;

  std::vector<TEvent> Events() const {
    std::lock_guard guard(lock_);
    return events_;
  }
  std::vector<TEvent> Terminations() const { return OfKind(TKind::Terminate); }
  std::vector<TEvent> OfKind(TKind kind) const {
    std::vector<TEvent> found;
    for (const TEvent& event : Events())
      if (event.Kind == kind) found.push_back(event);
    return found;
  }

  // Waits (running the Qt event loop of this thread, which the serial mode
  // needs) until pred holds for the events so far; false after the timeout.
  // pred runs on a copy without the recorder's lock, so it may call the
  // recorder itself.
  bool WaitFor(const std::function<bool(const std::vector<TEvent>&)>& pred,
               std::chrono::seconds timeout = std::chrono::seconds(120)) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
      QCoreApplication::processEvents();
      std::size_t seen = 0;
      {
        const std::vector<TEvent> events = Events();
        if (pred(events)) return true;
        seen = events.size();
      }
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::unique_lock guard(lock_);
      changed_.wait_for(guard, std::chrono::milliseconds(10), [&] { return events_.size() != seen; });
    }
  }
  bool WaitForBatchEnd() {
    return WaitFor([](const std::vector<TEvent>& events) {
      for (const TEvent& event : events)
        if (event.Kind == TKind::Terminate && event.Index == -1) return true;
      return false;
    });
  }
  // Runs the event loop of this thread for a while (long enough for the
  // serial start's 100 ms timer), for tests that expect nothing to happen.
  static void Settle() {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(400);
    while (std::chrono::steady_clock::now() < until) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  }

  static std::uint32_t ThisThread() { return static_cast<std::uint32_t>(gettid()); }

 private:
  void Add(const TEvent& event) {
    std::lock_guard guard(lock_);
    events_.push_back(event);
    changed_.notify_all();
  }

  mutable std::mutex lock_;
  std::condition_variable changed_;
  std::vector<TEvent> events_;
};

// A path in the test output folder for this test's file name.
inline std::string ConverterOutputPath(const std::string& name) {
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  return TestOutputDir() + "/converter-" + info->test_suite_name() + "-" + info->name() + "-" + name;
}

// A clip of the given length at 160x120 with audio, made once and kept for
// later runs. Test programs may run side by side: each writes its own file
// and renames it into place, so no reader sees a half-written clip.
inline std::string LongClipPath(int seconds) {
  const std::string name = "converter-long-" + std::to_string(seconds) + ".avi";
  const std::string path = TestOutputDir() + "/" + name;
  if (std::filesystem::exists(path)) return path;
  const std::string part = TestOutputDir() + "/part" + std::to_string(getpid()) + "-" + name;
  TestClipSpec spec;
  spec.seconds = seconds;
  spec.width = 160;
  spec.height = 120;
  std::string error;
  if (!WriteTestClip(spec, part, error)) throw std::runtime_error(error);
  std::filesystem::rename(part, path);
  return path;
}

// Adds a task that converts input to an MPEG-4/MP2 AVI named after name;
// the task's index, or -1 (with the component's LastError).
inline std::int32_t AddConversion(TCustomConverter& converter, const std::string& input, const std::string& name,
                                  const std::function<void(TOutputOptions&)>& adjust = {}) {
  const std::int32_t index = converter.AddInputTask(input, nullptr);
  if (index < 0) return -1;
  TOutputOptions options;
  options.VideoCodec = "mpeg4";
  options.AudioCodec = "mp2";
  if (adjust) adjust(options);
  if (!converter.SetTaskOutput(index, ConverterOutputPath(name), &options)) return -1;
  return index;
}

}  // namespace vx::test
