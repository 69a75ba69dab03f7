// The stages of a run side by side: the reading stage on the task's thread,
// the picture stage and the muxing stage on threads of their own, joined by
// bounded queues. Items keep the order the reading stage made them in, so
// the muxing stage encodes and writes exactly as a run on one thread does.
//
// Threads: Put, Check and Finish are called by the reading stage (the task's
// thread) only. Each stage thread stands in for the task's thread in the
// libraries' log lines and calls only its own stage. A failure on a stage
// thread ends both queues; the reading stage gets it from its next Put,
// Check or Finish. Destruction without Finish (a run that failed) drops
// what is queued and waits for both threads.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>

#include "engine/RunStages.h"

namespace vx {

// Items between two stages. It holds at most a few pictures (ikPicture and
// ikEncode items) and a bounded number of items in all: the stage in front
// waits while it is full.
class TStageQueue {
 public:
  // Thrown by a stage thread's sink when the queue it hands to was aborted.
  struct TAborted {};
  TStageQueue(std::size_t MaxPictures, std::size_t MaxItems) : maxPictures_(MaxPictures), maxItems_(MaxItems) {}
  // Waits for room; false (Item dropped) once the queue was aborted.
  bool Push(TStageItem&& Item);
  // Waits for an item; false once the queue is closed and empty, or aborted.
  bool Pop(TStageItem& Item);
  // No more items come: Pop hands out the rest, then says so.
  void Close();
  // Everything ends: both sides return false at once, queued items go.
  void Abort();

 private:
  static bool HoldsPicture(const TStageItem& Item);
  bool Full() const;
  std::mutex lock_;
  std::condition_variable filled_;  // an item came, or the queue closed
  std::condition_variable room_;    // an item went
  bool popperWaiting_ = false;      // one stage takes from a queue
  int pushersWaiting_ = 0;
  std::deque<TStageItem> items_;
  std::size_t pictures_ = 0;
  const std::size_t maxPictures_;
  const std::size_t maxItems_;
  bool closed_ = false;
  bool aborted_ = false;
};

class TStagePipeline {
 public:
  // Starts the picture and muxing threads.
  TStagePipeline(TPictureWork& Pictures, TMuxStage& Mux);
  ~TStagePipeline();
  TStagePipeline(const TStagePipeline&) = delete;
  TStagePipeline& operator=(const TStagePipeline&) = delete;

  // Hands an item of the reading stage on. Raises a stage thread's failure.
  void Put(TStageItem&& Item);
  // Raises a stage thread's failure, if there was one.
  void Check();
  // No more items: waits until both stages did all that was handed to them,
  // then raises a stage thread's failure, if there was one.
  void Finish();

 private:
  void RunPictures(uint32_t TaskThread);
  void RunMux(uint32_t TaskThread);
  void Fail(std::exception_ptr Error);
  void Join();
  TPictureWork& pictures_;
  TMuxStage& mux_;
  TStageQueue toPictures_;
  TStageQueue toMux_;
  std::mutex errorLock_;
  std::exception_ptr error_;
  std::thread pictureThread_;
  std::thread muxThread_;
};

}  // namespace vx
