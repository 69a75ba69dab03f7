// Quality measurements of converted rows, made in the background while the
// next rows convert.
//
// TQualityQueue runs MeasureQuality (QualityMeasure.h), or the meter it was
// given, for the rows handed to it on threads of its own, at most
// MaximumThreads at a time and by default at a lower priority than the
// conversions, so that a measurement never holds back the next row. Rows
// measured side by side never wait for each other.
//
// Threads: Measure, Cancel, Pending and the destructor may be called from
// any thread (the window's GUI thread, the batch tool's main thread); the
// queue's own lock guards its jobs and is never held while a measurement
// runs or a done handler is called. A done handler runs on a measuring
// thread: it must hand its result on without waiting for the caller's
// thread (a queued call to the GUI thread, a push under a short lock);
// handlers run one at a time.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "component/QualityMeasure.h"
#include "engine/ThreadPriority.h"
#include "options/ConverterOptions.h"

namespace vx {

// What a conversion with these output options did to the picture, for the
// measurement: its crop and the bars it added. False when the row is not
// worth measuring: no video, or its video copied as it was.
bool RowQualityOptions(const TOutputOptions& output, TQualityOptions& options);

class TQualityQueue {
 public:
  // Ticket: the caller's name for the row; the result is handed back with it.
  using TDone = std::function<void(std::uint64_t ticket, const TQualityResult& result)>;

  // meter: what measures a row (none: MeasureQuality); priority: that of
  // the measuring threads.
  explicit TQualityQueue(int maximumThreads = 1, TQualityMeter meter = {},
                         TThreadPriority priority = TThreadPriority::tpLower);
  // Drops the rows still waiting, cancels the running measurements and
  // waits for their threads; no done handler runs after it returns.
  ~TQualityQueue();
  TQualityQueue(const TQualityQueue&) = delete;
  TQualityQueue& operator=(const TQualityQueue&) = delete;

  // Rows measured at the same time from now on (at least 1).
  void SetMaximumThreads(int threads);

  // Queues output's measurement against source. done runs once on a
  // measuring thread when it ends, unless Cancel or the destructor drops it.
  void Measure(std::uint64_t ticket, std::string source, std::string output, TQualityOptions options, TDone done);

  // Drops the waiting rows and cancels the running ones; their done
  // handlers are not called after it returns. Returns as soon as a handler
  // that is running has returned (not for the measurements: a cancelled
  // one ends at its next picture); so it must not be called from a done
  // handler, nor while holding a lock that a done handler takes.
  void Cancel();

  // Rows waiting or being measured whose done handler has not returned.
  int Pending() const;

 private:
  struct TJob {
    std::uint64_t Ticket = 0;
    std::string Source, Output;
    TQualityOptions Options;
    TDone Done;
    std::uint64_t Generation = 0;  // of the Cancel calls; an older one is cancelled
  };
  void StartThreadsLocked();
  void Work();

  mutable std::mutex lock_;
  std::mutex handing_;            // held while a done handler is checked and called
  std::condition_variable idle_;  // signalled when a row is queued or the queue closes
  std::deque<TJob> jobs_;         // waiting
  int running_ = 0;               // jobs being measured
  int workers_ = 0;               // threads alive
  int maximumThreads_ = 1;
  const TQualityMeter meter_;
  const TThreadPriority priority_;
  bool closing_ = false;
  std::uint64_t generation_ = 0;  // counts Cancel calls
  std::vector<std::thread> threads_;
};

}  // namespace vx
