// The conversion component's tasks: TFFmpeg is one engine with one input and
// one output plus what the component records about it; TFFmpegList owns them
// in list order.
//
// Threads and locks: the list is changed on the GUI thread only, and only
// while the owning component holds its lock; worker threads read it under
// that lock. TaskIndex and ThreadID are atomics so that the hook events,
// which are raised without the lock, read them safely.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "component/HookRanges.h"
#include "engine/FFmpeg.h"
#include "options/ConverterOptions.h"

namespace vx {

class TCustomConverter;

class TFFmpeg : public TCustomFFmpeg {
 public:
  TFFmpeg() = default;
  // Stops a running task and waits for its thread before anything of this
  // object goes away: the owner callbacks read these fields on the worker.
  // Waits about a second in small steps, then as long as the thread needs to
  // finish. Never call it on the task's own thread or with a lock the
  // task's events take.
  ~TFFmpeg() override;

  std::atomic<std::int32_t> TaskIndex{-1};  // position in the owning list; -1 until added
  // System ID (as gettid reports it) of the thread that runs the task; 0 until
  // started, and 0 when a start returned no thread.
  std::atomic<std::uint32_t> ThreadID{0};
  TInputOptions InputOptions;
  TOutputOptions OutputOptions;

  // The output as the caller named it, and the name it got once complete
  // (a numbered one when a file of that name appeared meanwhile and
  // replacing was off); empty until the task has ended with a kept file.
  std::string FinalOutputName;
  std::string WrittenOutputName;

  // Loudness normalisation (LoudnessStep.cpp), when OutputOptions asks for
  // it: logs the written output's loudness. On the thread that settles the
  // output, once it is kept.
  void LogOutputLoudness();

 protected:
  // The first pass of loudness normalisation, when asked for, then the
  // engine's transcode. On the task's thread.
  void Transcode() override;

 private:
  friend class TCustomConverter;
  // The component's own bookkeeping, guarded by its lock.
  bool Launching = false;        // a start of the engine is under way
  bool InlineRun = false;        // started without a thread (runs on the GUI thread)
  bool StopAfterLaunch = false;  // a stop arrived while the start was under way
  bool StopDelivered = false;    // stopped before it started: its termination is on its way
  bool Detached = false;         // removed from the list: raises no more events
  bool Counted = false;          // its termination counted towards the batch

  // The output is written under TemporaryOutput and moved to FinalOutputName
  // when the task ends with a file that checks out; otherwise it is removed.
  // Set up on the GUI thread before the start; afterwards read and settled
  // on the thread that delivers the termination.
  std::filesystem::path TemporaryOutput;
  std::filesystem::path SourceFile;  // the input, whose date a kept output takes
  bool ReplaceOutput = true;
  bool OutputSettled = false;
  int ExpectedStreams = 0;
  bool ExpectsVideo = false, ExpectsAudio = false;  // the output has a stream of the kind
  std::int64_t SizeLimit = 0;                       // bytes the output may reach; 0: no limit
  // Output time (microseconds) and size of the last progress report.
  std::atomic<std::int64_t> WrittenMicroseconds{-1};
  // Why the task fails although the engine did not (set before its end).
  std::string OutputFailure;
  // The sound was given a loudness filter (set on the task's thread before
  // the transcode, read when the output is settled).
  bool LoudnessApplied = false;
};

class TFFmpegList {
 public:
  // Appends the task, sets its TaskIndex to its position, returns it.
  std::int32_t Add(std::unique_ptr<TFFmpeg> task);
  // The task at index; std::out_of_range ("List index out of bounds (5)")
  // for an index outside the list.
  TFFmpeg& Get(std::int32_t index) const;
  std::int32_t TaskCount() const { return static_cast<std::int32_t>(tasks_.size()); }
  // Destroys every task, then empties the list.
  void Clear();
  // Destroys the task at index and renumbers the tasks after it.
  void Delete(std::int32_t index);
  // Removes the task at index (renumbering the rest) and hands it over.
  std::unique_ptr<TFFmpeg> Extract(std::int32_t index);
  // Removes every task and hands them over, in list order.
  std::vector<std::unique_ptr<TFFmpeg>> ExtractAll();
  // The first task, in list order, whose ThreadID is id; none for 0.
  TFFmpeg* FindByThreadID(std::uint32_t id) const;

 private:
  void CheckIndex(std::int32_t index) const;
  std::vector<std::unique_ptr<TFFmpeg>> tasks_;
};

}  // namespace vx
