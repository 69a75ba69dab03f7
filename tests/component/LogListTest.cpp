#include <gtest/gtest.h>

#include <atomic>
#include <cinttypes>
#include <condition_variable>
#include <cstdarg>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "binding/CodecLibraries.h"
#include "binding/FFmpegApi.h"
#include "binding/FormatText.h"
#include "component/ComponentRegistry.h"
#include "component/LogLevels.h"

namespace vx {
namespace {

struct TDeliveredLine {
  int index;
  int level;
  std::string text;
  bool operator==(const TDeliveredLine&) const = default;
};

void PrintTo(const TDeliveredLine& line, std::ostream* os) {
  *os << "{" << line.index << ", " << line.level << ", \"" << line.text << "\"}";
}

// A stand-in for a conversion component: knows which threads run its tasks,
// records every line under its own lock as a component raises OnLog under
// its component lock.
class TFakeComponent : public TLibraryLogSink {
 public:
  explicit TFakeComponent(std::map<TThreadID, int> tasks = {}) : tasks_(std::move(tasks)) {}

  void DeliverLibraryLogLine(TThreadID threadID, int level, std::string_view line) override {
    if (beforeLock) beforeLock();
    {
      std::lock_guard guard(componentLock);
      const auto task = tasks_.find(threadID);
      lines_.push_back({task == tasks_.end() ? -1 : task->second, level, std::string(line)});
    }
    if (afterRecord) afterRecord(std::string(line));
  }

  std::vector<TDeliveredLine> Lines() {
    std::lock_guard guard(componentLock);
    return lines_;
  }
  std::vector<std::string> Texts() {
    std::vector<std::string> texts;
    for (const TDeliveredLine& line : Lines()) texts.push_back(line.text);
    return texts;
  }

  std::mutex componentLock;
  std::function<void()> beforeLock;                     // runs on the logging thread, registry lock held
  std::function<void(const std::string&)> afterRecord;  // same, after the line is recorded

 private:
  std::map<TThreadID, int> tasks_;
  std::vector<TDeliveredLine> lines_;
  TComponentRegistration registration_{*this};  // last: removed before the rest goes
};

void Log(void* context, int level, const char* format, ...) __attribute__((format(printf, 3, 4)));
void Log(void* context, int level, const char* format, ...) {
  std::va_list args;
  va_start(args, format);
  LibraryLogCallback(context, level, format, args);
  va_end(args);
}

// A library object as the callback sees it: a structure whose first field
// points to its class descriptor.
const char* FakeItemName(void*) { return "fake-item"; }
AVClass MakeFakeClass() {
  AVClass descriptor{};
  descriptor.class_name = "FakeClass";
  descriptor.item_name = &FakeItemName;
  descriptor.version = LIBAVUTIL_VERSION_INT;
  return descriptor;
}
const AVClass kFakeClass = MakeFakeClass();
struct TFakeContext {
  const AVClass* descriptor = &kFakeClass;
};

std::string Prefix(const void* context) {
  return FormatText("[fake-item @ %08" PRIXPTR "]", reinterpret_cast<std::uintptr_t>(context));
}

// A thread that runs the steps it is given one at a time, so that tests can
// interleave the calls of several threads in a fixed order.
class TStepThread {
 public:
  TStepThread() : thread_([this] { Loop(); }) {}
  ~TStepThread() {
    Run(nullptr);
    thread_.join();
  }
  TThreadID ID() { return ThreadIDOf(thread_); }

  // Runs step on the thread and waits until it is done (nullptr ends it).
  void Run(std::function<void()> step) {
    std::unique_lock guard(lock_);
    step_ = std::move(step);
    hasStep_ = true;
    changed_.notify_all();
    changed_.wait(guard, [this] { return !hasStep_; });
  }

 private:
  void Loop() {
    for (;;) {
      std::unique_lock guard(lock_);
      changed_.wait(guard, [this] { return hasStep_; });
      const bool last = !step_;
      if (step_) step_();
      hasStep_ = false;
      changed_.notify_all();
      if (last) return;
    }
  }

  std::mutex lock_;
  std::condition_variable changed_;
  std::function<void()> step_;
  bool hasStep_ = false;
  std::thread thread_;
};

class LogListTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(LoadCodecLibraries("", true)) << CodecLibrariesError();
    savedLevel_ = LibraryLogLevel.load();
    LibraryLogLevel = 1;
    TComponentRegistry::Instance().ClearLogList();
  }
  void TearDown() override {
    TComponentRegistry::Instance().ClearLogList();
    LibraryLogLevel = savedLevel_;
  }

 private:
  int savedLevel_ = 0;
};

TEST_F(LogListTest, MessagesSplitOverCallsBecomeWholeLines) {
  TFakeComponent component;
  TFakeContext first, second;

  Log(nullptr, AV_LOG_INFO, "%s", "abc");
  EXPECT_TRUE(component.Lines().empty());
  Log(nullptr, AV_LOG_INFO, "def\n");
  EXPECT_EQ(component.Texts(), std::vector<std::string>{"abcdef"});

  // The prefix names the object that began the line, and only once.
  Log(&first, AV_LOG_INFO, "abc");
  Log(&second, AV_LOG_INFO, "def\n");
  // Several lines in one message; the last part waits for its line feed.
  Log(nullptr, AV_LOG_INFO, "one\ntwo\nthree");
  Log(&second, AV_LOG_INFO, " %d\n", 3);
  EXPECT_EQ(component.Texts(),
            (std::vector<std::string>{"abcdef", Prefix(&first) + "abcdef", "one", "two", "three 3"}));
}

TEST_F(LogListTest, RealLibraryObjectsAreNamedByTheirClass) {
  TFakeComponent component;
  InstallLibraryLogCallback();
  AVFormatContext* context = ff::avformat_alloc_context();
  ASSERT_NE(context, nullptr);
  ff::av_log(context, AV_LOG_ERROR, "opened %d streams\n", 0);
  const std::string name = context->av_class->item_name(context);
  const std::uintptr_t address = reinterpret_cast<std::uintptr_t>(context);
  ff::avformat_free_context(context);
  ff::av_log_set_callback(ff::av_log_default_callback);

  EXPECT_EQ(component.Lines(),
            (std::vector<TDeliveredLine>{
                {-1, 0, FormatText("[%s @ %08" PRIXPTR "]opened 0 streams", name.c_str(), address)}}));
}

TEST_F(LogListTest, ThreadsKeepSeparateLinesAndEachComponentFindsItsOwnTasks) {
  TStepThread a, b;
  TFakeComponent firstComponent({{a.ID(), 0}});
  TFakeComponent secondComponent({{b.ID(), 3}});
  TFakeContext context;

  a.Run([&] { Log(&context, AV_LOG_INFO, "A1 "); });
  b.Run([&] { Log(nullptr, AV_LOG_ERROR, "B1 "); });
  a.Run([&] { Log(nullptr, AV_LOG_INFO, "A2\n"); });
  Log(nullptr, AV_LOG_INFO, "gui\n");
  b.Run([&] { Log(&context, AV_LOG_ERROR, "B2\n"); });

  EXPECT_EQ(firstComponent.Lines(),
            (std::vector<TDeliveredLine>{{0, 1, Prefix(&context) + "A1 A2"}, {-1, 1, "gui"}, {-1, 0, "B1 B2"}}));
  EXPECT_EQ(secondComponent.Lines(),
            (std::vector<TDeliveredLine>{{-1, 1, Prefix(&context) + "A1 A2"}, {-1, 1, "gui"}, {3, 0, "B1 B2"}}));
  EXPECT_EQ(TComponentRegistry::Instance().LogEntryCount(), 3u);
}

TEST_F(LogListTest, LevelFilterDropsMessagesBeforeTheyTouchTheList) {
  struct TCase {
    int filter;
    int level;
    int delivered;  // component level, or -2 for dropped
  };
  const TCase cases[] = {
      {1, AV_LOG_DEBUG, -2},
      {1, AV_LOG_VERBOSE, -2},
      {1, AV_LOG_INFO, 1},
      {1, AV_LOG_WARNING, 1},
      {1, AV_LOG_ERROR, 0},
      {1, AV_LOG_PANIC, 0},
      {1, AV_LOG_INFO | AV_LOG_C(134), 1},  // colour bits are no level
      {0, AV_LOG_WARNING, -2},
      {-1, AV_LOG_PANIC, -2},
      {3, AV_LOG_TRACE, 3},
      {3, AV_LOG_DEBUG, 2},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "filter " << c.filter << ", level " << c.level);
    TComponentRegistry::Instance().ClearLogList();
    TFakeComponent component;
    LibraryLogLevel = c.filter;
    Log(nullptr, c.level, "partial");
    Log(nullptr, c.level, " line\n");
    if (c.delivered == -2) {
      EXPECT_TRUE(component.Lines().empty());
      EXPECT_EQ(TComponentRegistry::Instance().LogEntryCount(), 0u);
    } else {
      EXPECT_EQ(component.Lines(), (std::vector<TDeliveredLine>{{-1, c.delivered, "partial line"}}));
    }
  }
  // The component's levels survive the trip through the libraries' numbering.
  for (int number = -1; number <= 3; ++number)
    EXPECT_EQ(NumberFromLibraryLevel(LibraryLevelFromNumber(number)), number);
}

TEST_F(LogListTest, TextBeyondTheLineBufferIsCutAndTheThreadLogsOnAfterwards) {
  constexpr std::size_t kLongest = LibraryLogLineSize - 1;
  struct TCase {
    std::size_t pending;  // text without a line feed before the message
    std::size_t message;  // letters of the message, followed by a line feed
    bool withContext;
  };
  const TCase cases[] = {
      {0, 3000, false}, {2000, 100, false}, {0, kLongest, true}, {kLongest, 0, false}, {kLongest - 1, 1, false}};
  TFakeContext context;
  for (const TCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "pending " << c.pending << ", message " << c.message);
    TComponentRegistry::Instance().ClearLogList();
    TFakeComponent component;
    const std::string pending(c.pending, 'p');
    const std::string message(c.message, 'm');
    if (!pending.empty()) Log(nullptr, AV_LOG_INFO, "%s", pending.c_str());
    Log(c.withContext ? &context : nullptr, AV_LOG_INFO, "%s\n", message.c_str());
    Log(nullptr, AV_LOG_INFO, "next\n");

    const std::string whole = (c.withContext ? Prefix(&context) : "") + pending + message;
    const std::vector<std::string> lines = component.Texts();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], whole.substr(0, kLongest));
    EXPECT_EQ(lines[1], "next");
  }
}

TEST_F(LogListTest, ClearDropsPendingTextAndFreesTheEntries) {
  TFakeComponent component;
  TStepThread other;
  Log(nullptr, AV_LOG_INFO, "abc");
  other.Run([] { Log(nullptr, AV_LOG_INFO, "xyz"); });
  EXPECT_EQ(TComponentRegistry::Instance().LogEntryCount(), 2u);

  TComponentRegistry::Instance().ClearLogList();
  EXPECT_EQ(TComponentRegistry::Instance().LogEntryCount(), 0u);
  Log(nullptr, AV_LOG_INFO, "def\n");
  other.Run([] { Log(nullptr, AV_LOG_INFO, "uvw\n"); });
  EXPECT_EQ(component.Texts(), (std::vector<std::string>{"def", "uvw"}));
}

// A component clears the list under its own lock while a library thread,
// holding the registry lock, waits for that component lock: the clear must
// not wait for the registry lock, or both threads would wait for ever.
TEST_F(LogListTest, ClearUnderAComponentLockDoesNotWaitForARunningCallback) {
  TFakeComponent component;
  std::atomic<bool> delivering{false};
  component.beforeLock = [&] { delivering = true; };

  Log(nullptr, AV_LOG_INFO, "stale");
  std::thread library;
  {
    std::lock_guard componentGuard(component.componentLock);
    library = std::thread([] { Log(nullptr, AV_LOG_INFO, "waiting\n"); });
    while (!delivering) std::this_thread::yield();
    TComponentRegistry::Instance().ClearLogList();
  }
  library.join();
  Log(nullptr, AV_LOG_INFO, "fresh\n");
  EXPECT_EQ(component.Texts(), (std::vector<std::string>{"waiting", "fresh"}));
}

TEST_F(LogListTest, ClearRacingCallbacksNeverJoinsOrLosesLines) {
  TFakeComponent component;
  constexpr int kThreads = 4;
  constexpr int kMessages = 300;
  std::atomic<bool> done{false};
  std::thread clearer([&] {
    while (!done) TComponentRegistry::Instance().ClearLogList();
  });
  std::vector<std::thread> writers;
  for (int t = 0; t < kThreads; ++t) {
    writers.emplace_back([t] {
      for (int m = 0; m < kMessages; ++m) {
        Log(nullptr, AV_LOG_INFO, "t%d m%d ", t, m);
        Log(nullptr, AV_LOG_INFO, "end\n");
      }
    });
  }
  for (std::thread& writer : writers) writer.join();
  done = true;
  clearer.join();

  // Every line feed ends exactly one line: whole, or only its second part
  // when a clear fell between the two calls.
  const std::vector<std::string> lines = component.Texts();
  ASSERT_EQ(lines.size(), static_cast<std::size_t>(kThreads * kMessages));
  for (const std::string& line : lines) {
    int t = 0, m = 0, used = 0;
    const bool whole =
        std::sscanf(line.c_str(), "t%d m%d end%n", &t, &m, &used) == 2 && used == static_cast<int>(line.size());
    EXPECT_TRUE(whole || line == "end") << line;
  }
}

TEST_F(LogListTest, HandlerThatLogsAgainOnTheSameThreadIsServed) {
  TFakeComponent component;
  component.afterRecord = [](const std::string& line) {
    if (line == "ping") Log(nullptr, AV_LOG_INFO, "pong\n");
  };
  Log(nullptr, AV_LOG_INFO, "ping\n");
  EXPECT_EQ(component.Texts(), (std::vector<std::string>{"ping", "pong"}));
}

TEST_F(LogListTest, RemovedComponentReceivesNothing) {
  TFakeComponent staying;
  {
    TFakeComponent leaving;
    EXPECT_EQ(TComponentRegistry::Instance().Count(), 2u);
  }
  EXPECT_EQ(TComponentRegistry::Instance().Count(), 1u);
  Log(nullptr, AV_LOG_INFO, "after\n");
  EXPECT_EQ(staying.Texts(), std::vector<std::string>{"after"});
}

}  // namespace
}  // namespace vx
