/*
 * Runs quality measurements on a pool of worker threads that only grows, up to a maximum, and
 * lasts until the queue is destroyed. Measure queues a job stamped with the current generation. A
 * worker takes jobs in order and calls the meter with a Cancelled hook that also fires when the
 * generation moves on or the queue closes. It reports through the job's handler only if the
 * generation still matches. Cancel and the destructor bump the generation and drop queued jobs,
 * while handing_ serialises delivery against Cancel.
 */
#include "component/QualityQueue.h"

#include <unistd.h>

#include <algorithm>
#include <utility>

#include "engine/ThreadPriority.h"

namespace vx {

// False when video is disabled or copied, since there is no re-encoded picture to compare;
// negative crop or pad sides become 0.
bool RowQualityOptions(const TOutputOptions& output, TQualityOptions& options) {
  if (output.VideoDisable || output.VideoCodec == "copy") return false;
  const auto side = [](std::int32_t value) { return std::max(0, static_cast<int>(value)); };
  options.SourceCrop = {side(output.CropTop), side(output.CropBottom), side(output.CropLeft), side(output.CropRight)};
  options.OutputPad = {side(output.PadTop), side(output.PadBottom), side(output.PadLeft), side(output.PadRight)};
  return true;
}

TQualityQueue::TQualityQueue(int maximumThreads, TQualityMeter meter, TThreadPriority priority)
    : maximumThreads_(std::max(1, maximumThreads)),
      meter_(meter ? std::move(meter) : TQualityMeter(MeasureQuality)),
      priority_(priority) {}

TQualityQueue::~TQualityQueue() {
  {
    std::lock_guard lock(lock_);
    closing_ = true;
    ++generation_;
    jobs_.clear();
  }
  idle_.notify_all();
  for (std::thread& thread : threads_) thread.join();
}

void TQualityQueue::SetMaximumThreads(int threads) {
  std::lock_guard lock(lock_);
  maximumThreads_ = std::max(1, threads);
  StartThreadsLocked();
}

void TQualityQueue::Measure(std::uint64_t ticket, std::string source, std::string output, TQualityOptions options,
                            TDone done) {
  {
    std::lock_guard lock(lock_);
    if (closing_) return;
    jobs_.push_back({ticket, std::move(source), std::move(output), std::move(options), std::move(done), generation_});
    StartThreadsLocked();
  }
  idle_.notify_one();
}

void TQualityQueue::Cancel() {
  {
    std::lock_guard lock(lock_);
    ++generation_;
    jobs_.clear();
  }
  // A done handler that was let through before the new generation ends
  // first: none of the cancelled rows is reported after this returns.
  std::lock_guard handing(handing_);
}

int TQualityQueue::Pending() const {
  std::lock_guard lock(lock_);
  return static_cast<int>(jobs_.size()) + running_;
}

void TQualityQueue::StartThreadsLocked() {
  // Threads stay until the queue ends; idle ones wait for the next row.
  const int wanted = std::min(maximumThreads_, running_ + static_cast<int>(jobs_.size()));
  while (workers_ < wanted) {
    ++workers_;
    threads_.emplace_back([this] { Work(); });
  }
}

void TQualityQueue::Work() {
  // Below the conversions by default: the next row's encoder goes first.
  ApplyThreadPriority(gettid(), priority_);
  std::unique_lock lock(lock_);
  for (;;) {
    // Checking running_ against the maximum keeps a lowered maximum in force on threads already
    // started.
    idle_.wait(lock, [this] { return closing_ || (!jobs_.empty() && running_ < maximumThreads_); });
    if (closing_) return;
    TJob job = std::move(jobs_.front());
    jobs_.pop_front();
    ++running_;
    lock.unlock();

    TQualityOptions options = job.Options;
    // The meter polls this between pictures, so Cancel or closing stops a running measurement
    // early, as does the job's own hook.
    options.Cancelled = [this, generation = job.Generation, own = job.Options.Cancelled] {
      {
        std::lock_guard guard(lock_);
        if (closing_ || generation != generation_) return true;
      }
      return own && own();
    };
    const TQualityResult result = meter_(job.Source, job.Output, options);
    {
      // Without the queue's lock: the handler may queue the next row.
      std::lock_guard handing(handing_);
      bool deliver = false;
      {
        std::lock_guard guard(lock_);
        deliver = !closing_ && job.Generation == generation_;
      }
      if (deliver && job.Done) job.Done(job.Ticket, result);
    }

    lock.lock();
    // Decremented only after delivery, so Pending still counts a row while its handler runs.
    --running_;
  }
}

}  // namespace vx
