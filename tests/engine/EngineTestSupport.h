// Helpers shared by the engine tests: a prepared task and a few lines against
// the libraries to look at what a conversion wrote.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "TestMedia.h"
#include "binding/FFmpegPtr.h"
#include "engine/FFmpeg.h"

namespace vx::test {

// A task ready for options, with its log lines collected. With
// VEXLUNE_TEST_CODEC_THREADS=N in the environment every task starts with N
// codec threads instead of the machine's default (1: no stage threads), so
// that the whole suite can be run both ways (under ThreadSanitizer, say).
class TTestTask : public TCustomFFmpeg {
 public:
  TTestTask() {
    LoadLibraries();
    PrepareTask();
    if (const char* threads = std::getenv("VEXLUNE_TEST_CODEC_THREADS")) SetCodecThreads(std::atoi(threads));
    OnLog = [this](int level, const std::string& text) { LogLines.emplace_back(level, text); };
  }
  ~TTestTask() override = default;
  std::vector<std::pair<int, std::string>> LogLines;
  bool Logged(const std::string& text) const {
    for (const auto& line : LogLines)
      if (line.second.find(text) != std::string::npos) return true;
    return false;
  }
};

using TOptionList = std::vector<std::pair<std::string, std::string>>;

// Sets `inputOptions`, opens `input`, sets `options`, opens `output` and runs
// the task on this thread. "" when it finished, else the task's message.
std::string RunConversion(TTestTask& task, const std::string& input, const std::string& output,
                          const TOptionList& options, const TOptionList& inputOptions = {});

// Counters that a task's callbacks raise on its thread and a test waits on:
// WaitUntil returns false when the condition did not hold within the
// deadline, so a stuck run fails the test instead of hanging it. Raise
// notifies under the lock, so a test that returns as soon as its condition
// holds may destroy the latch while the task's thread is still running.
class TRunLatch {
 public:
  // Notifies under the lock: a waiter that sees its condition may destroy
  // the latch as soon as it has the lock back.
  void Raise(std::atomic<int>& Counter) {
    std::lock_guard<std::mutex> lock(lock_);
    ++Counter;
    changed_.notify_all();
  }
  bool WaitUntil(const std::function<bool()>& Condition,
                 std::chrono::milliseconds Deadline = std::chrono::seconds(60)) {
    std::unique_lock<std::mutex> lock(lock_);
    return changed_.wait_for(lock, Deadline, Condition);
  }

 private:
  std::mutex lock_;
  std::condition_variable changed_;
};

// Writes a clip once into the test output folder under `name` and returns
// its path (kept for later runs and other tests).
std::string MadeClip(const std::string& name, const TestClipSpec& spec);

// What a media file holds, read back with the libraries.
struct TMediaFacts {
  bool Opened = false;
  std::string Format;
  double DurationSeconds = 0;
  AVCodecID Video = AV_CODEC_ID_NONE;
  int Width = 0, Height = 0;
  AVRational FrameRate{0, 1};
  AVCodecID Audio = AV_CODEC_ID_NONE;
  int SampleRate = 0, Channels = 0;
  int VideoStreams = 0, AudioStreams = 0;
};
// The file opened and its streams read; null when either fails.
InputContextPtr OpenMediaFile(const std::string& path);

TMediaFacts ReadMediaFacts(const std::string& path);

// The first decoded picture at or after `seconds` of the first video stream,
// converted to gray (8-bit luma), or empty.
std::vector<uint8_t> DecodeLumaAt(const std::string& path, double seconds, int& width, int& height);

// What the packets of one stream say about its place on the time line:
// the earliest time stamp and the latest end (time stamp + duration), in
// seconds, with the packet count and the payload bytes.
struct TStreamPackets {
  int Count = 0;
  double First = 0, End = 0;
  int64_t Bytes = 0;
};
struct TPacketFacts {
  TStreamPackets Video, Audio;
};
TPacketFacts ReadPacketFacts(const std::string& path);

// The payload of the first audio stream's packets, in order (for PCM: the
// samples as stored).
std::vector<uint8_t> ReadAudioPayload(const std::string& path);

// A fresh path in the test output folder.
std::string OutputPath(const std::string& name);

}  // namespace vx::test
