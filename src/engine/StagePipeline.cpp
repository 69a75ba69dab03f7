#include "engine/StagePipeline.h"

#include "engine/LogThread.h"

namespace vx {
namespace {

// Pictures a queue holds: enough to keep both sides busy when their
// pictures take unequal times, few enough to keep memory small (a 720p
// picture is 1.4 MB). The item bound covers the packets between pictures
// (audio, copies, subtitles).
constexpr std::size_t kQueuedPictures = 3;
constexpr std::size_t kQueuedItems = 64;

}  // namespace

bool TStageQueue::HoldsPicture(const TStageItem& item) {
  return item.Kind == TStageItem::TKind::ikPicture || item.Kind == TStageItem::TKind::ikEncode;
}

bool TStageQueue::Full() const { return items_.size() >= maxItems_ || (pictures_ >= maxPictures_ && !items_.empty()); }

// Each side wakes the other only when it waits: most hand-overs then cost a
// lock and no system call.
bool TStageQueue::Push(TStageItem&& item) {
  std::unique_lock<std::mutex> guard(lock_);
  const bool picture = HoldsPicture(item);
  const auto room = [&] { return aborted_ || !(picture ? Full() : items_.size() >= maxItems_); };
  if (!room()) {
    ++pushersWaiting_;
    room_.wait(guard, room);
    --pushersWaiting_;
  }
  if (aborted_) return false;
  pictures_ += picture ? 1 : 0;
  items_.push_back(std::move(item));
  if (popperWaiting_) filled_.notify_one();
  return true;
}

bool TStageQueue::Pop(TStageItem& item) {
  std::unique_lock<std::mutex> guard(lock_);
  const auto ready = [&] { return aborted_ || closed_ || !items_.empty(); };
  if (!ready()) {
    popperWaiting_ = true;
    filled_.wait(guard, ready);
    popperWaiting_ = false;
  }
  if (aborted_ || items_.empty()) return false;
  item = std::move(items_.front());
  items_.pop_front();
  pictures_ -= HoldsPicture(item) ? 1 : 0;
  if (pushersWaiting_ > 0) room_.notify_all();
  return true;
}

void TStageQueue::Close() {
  std::lock_guard<std::mutex> guard(lock_);
  closed_ = true;
  filled_.notify_all();
}

void TStageQueue::Abort() {
  std::deque<TStageItem> dropped;
  {
    std::lock_guard<std::mutex> guard(lock_);
    aborted_ = true;
    dropped.swap(items_);
    pictures_ = 0;
    filled_.notify_all();
    room_.notify_all();
  }
  // The items (pictures, packets) go outside the lock.
}

TStagePipeline::TStagePipeline(TPictureWork& pictures, TMuxStage& mux)
    : pictures_(pictures),
      mux_(mux),
      toPictures_(kQueuedPictures, kQueuedItems),
      toMux_(kQueuedPictures, kQueuedItems) {
  const uint32_t taskThread = LogThreadSystemID();
  muxThread_ = std::thread([this, taskThread] { RunMux(taskThread); });
  try {
    pictureThread_ = std::thread([this, taskThread] { RunPictures(taskThread); });
  } catch (...) {
    toMux_.Abort();
    muxThread_.join();
    throw;
  }
}

TStagePipeline::~TStagePipeline() {
  toPictures_.Abort();
  toMux_.Abort();
  Join();
}

void TStagePipeline::Join() {
  if (pictureThread_.joinable()) pictureThread_.join();
  if (muxThread_.joinable()) muxThread_.join();
}

void TStagePipeline::Fail(std::exception_ptr error) {
  {
    std::lock_guard<std::mutex> guard(errorLock_);
    if (!error_) error_ = std::move(error);
  }
  toPictures_.Abort();
  toMux_.Abort();
}

void TStagePipeline::RunPictures(uint32_t taskThread) {
  const TLogThreadStandIn standIn(taskThread);
  try {
    const TStageSink next = [this](TStageItem&& item) {
      if (!toMux_.Push(std::move(item))) throw TStageQueue::TAborted();
    };
    TStageItem item;
    while (toPictures_.Pop(item)) pictures_.Handle(std::move(item), next);
    toMux_.Close();
  } catch (const TStageQueue::TAborted&) {
    // Another stage failed, or the run ends without finishing.
  } catch (...) {
    Fail(std::current_exception());
  }
}

void TStagePipeline::RunMux(uint32_t taskThread) {
  const TLogThreadStandIn standIn(taskThread);
  try {
    TStageItem item;
    while (toMux_.Pop(item)) mux_.Handle(std::move(item));
  } catch (...) {
    Fail(std::current_exception());
  }
}

void TStagePipeline::Check() {
  std::lock_guard<std::mutex> guard(errorLock_);
  if (error_) std::rethrow_exception(error_);
}

void TStagePipeline::Put(TStageItem&& item) {
  if (!toPictures_.Push(std::move(item))) Check();
}

void TStagePipeline::Finish() {
  toPictures_.Close();
  Join();
  Check();
}

}  // namespace vx
