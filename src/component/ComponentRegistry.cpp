#include "component/ComponentRegistry.h"

#include "binding/LibraryLogLevels.h"

#include <algorithm>
#include <array>
#include <cinttypes>
#include <cstdio>
#include <string>

#include "binding/CodecLibraries.h"
#include "binding/FFmpegApi.h"
#include "binding/MyUtil.h"
#include "component/LogLevels.h"

namespace vx {

TComponentRegistry& TComponentRegistry::Instance() {
  static TComponentRegistry registry;
  return registry;
}

void TComponentRegistry::Add(TLibraryLogSink& sink) {
  std::lock_guard guard(lock_);
  if (std::find(sinks_.begin(), sinks_.end(), &sink) == sinks_.end()) sinks_.push_back(&sink);
}

void TComponentRegistry::Remove(TLibraryLogSink& sink) {
  std::lock_guard guard(lock_);
  std::erase(sinks_, &sink);
}

std::size_t TComponentRegistry::Count() const {
  std::lock_guard guard(lock_);
  return sinks_.size();
}

void TComponentRegistry::ClearLogList() {
  clearsRequested_.fetch_add(1, std::memory_order_release);
  std::unique_lock guard(lock_, std::try_to_lock);
  if (guard.owns_lock()) ApplyRequestedClear();
}

std::size_t TComponentRegistry::LogEntryCount() {
  std::lock_guard guard(lock_);
  ApplyRequestedClear();
  return logList_.EntryCount();
}

void TComponentRegistry::ApplyRequestedClear() {
  const std::uint64_t requested = clearsRequested_.load(std::memory_order_acquire);
  if (requested == clearsApplied_) return;
  clearsApplied_ = requested;
  logList_.Clear();
}

namespace {

// Writes "[name @ ADDRESS]" at the start of the line; returns the length the
// prefix wanted (more than the space when it was cut).
std::size_t WritePrefix(char* line, std::size_t size, void* context, const AVClass* descriptor) {
  const char* name = descriptor->item_name ? descriptor->item_name(context) : descriptor->class_name;
  const int wanted =
      std::snprintf(line, size, "[%s @ %08" PRIXPTR "]", name ? name : "", reinterpret_cast<std::uintptr_t>(context));
  return wanted < 0 ? 0 : static_cast<std::size_t>(wanted);
}

}  // namespace

void TComponentRegistry::HandleLibraryMessage(void* context, int level, const char* format, std::va_list args) {
  std::array<char, LibraryLogLineSize> line{};
  const std::size_t capacity = line.size() - 1;  // the last byte stays zero
  const TThreadID threadID = CurrentThreadID();
  const AVClass* descriptor = context ? *static_cast<const AVClass* const*>(context) : nullptr;

  std::lock_guard guard(lock_);
  ApplyRequestedClear();

  std::string_view text;
  bool cut = false;
  {
    TLogList::TEntry& entry = logList_.FindOrAdd(threadID);
    std::size_t length = 0;
    if (descriptor && entry.PendingText.empty()) {
      length = WritePrefix(line.data(), line.size(), context, descriptor);
    } else if (!entry.PendingText.empty()) {
      length = entry.PendingText.copy(line.data(), capacity);
    }
    if (length >= capacity) {
      cut = true;
    } else if (format) {
      const auto formatInto = ff::my_vsprintf ? ff::my_vsprintf : &std::vsnprintf;
      const int wanted = formatInto(line.data() + length, line.size() - length, format, args);
      if (wanted < 0) {
        line[length] = '\0';  // a format the C library refused adds nothing
      } else if (length + static_cast<std::size_t>(wanted) > capacity) {
        cut = true;
      }
    }
    text = std::string_view(line.data());

    // A line that reached the buffer's end is delivered as it stands: kept
    // pending, it would leave no room for the line feed that ends it and the
    // thread would never log again until the next clear.
    const std::size_t lastBreak = text.rfind('\n');
    if (cut) {
      entry.PendingText.clear();
    } else {
      entry.PendingText.assign(lastBreak == std::string_view::npos ? text : text.substr(lastBreak + 1));
      text = lastBreak == std::string_view::npos ? std::string_view() : text.substr(0, lastBreak + 1);
    }
  }
  // From here the entry is not touched: a sink whose handler logs again on
  // this thread re-enters the lock and finds the list consistent.

  const int number = NumberFromLibraryLevel(level);
  while (!text.empty()) {
    const std::size_t lineEnd = text.find('\n');
    if (lineEnd == std::string_view::npos) {  // only the tail of a cut line
      Deliver(threadID, number, text);
      break;
    }
    Deliver(threadID, number, text.substr(0, lineEnd));
    text.remove_prefix(lineEnd + 1);
  }
}

void TComponentRegistry::Deliver(TThreadID threadID, int level, std::string_view line) {
  // By index: a handler on this thread may remove a component (the lock is
  // recursive), which must not invalidate the walk.
  for (std::size_t i = 0; i < sinks_.size(); ++i) {
    try {
      sinks_[i]->DeliverLibraryLogLine(threadID, level, line);
    } catch (...) {
      // The callback returns into C code of the libraries: nothing may pass.
    }
  }
}

void LibraryLogCallback(void* context, int level, const char* format, std::va_list args) {
  if (level >= 0) level &= 0xff;  // the higher bits carry a colour, not a level
  if (NumberFromLibraryLevel(level) > LibraryLogLevel.load(std::memory_order_relaxed)) return;
  TComponentRegistry::Instance().HandleLibraryMessage(context, level, format, args);
}

void InstallLibraryLogCallback() { ff::av_log_set_callback(&LibraryLogCallback); }

}  // namespace vx
