// vexlune-batch with folders: --recursive and --mirror, and --watch.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "ToolRun.h"

namespace vx::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const std::string FolderTestMp4 = "MP4 - MPEG4 Video (*.mp4)";

// A short, small clip, made once per build tree.
std::string FolderTestClip(const std::string& name) {
  TestClipSpec spec;
  spec.seconds = 1;
  spec.width = 160;
  spec.height = 120;
  return CachedTestClip("batch-folders", name, spec);
}

void FolderTestCopy(const std::string& source, const fs::path& target) {
  fs::create_directories(target.parent_path());
  fs::copy_file(source, target, fs::copy_options::overwrite_existing);
}

// Every regular file under folder, relative to it, hidden ones included.
std::vector<std::string> FolderTestFiles(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::recursive_directory_iterator(folder))
    if (entry.is_regular_file()) names.push_back(entry.path().lexically_relative(folder).string());
  std::sort(names.begin(), names.end());
  return names;
}

std::size_t FolderTestCount(const std::string& text, const std::string& part) {
  std::size_t count = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

// Waits until the file holds text, at most a minute; false on the timeout.
bool FolderTestWaitFor(const fs::path& file, const std::string& text) {
  for (int i = 0; i < 1200; ++i) {
    if (ReadWholeFile(file.string()).find(text) != std::string::npos) return true;
    std::this_thread::sleep_for(50ms);
  }
  return false;
}

double FolderTestDuration(const fs::path& file) {
  InputContextPtr input = OpenMedia(file.string());
  return input ? static_cast<double>(input->duration) / AV_TIME_BASE : -1;
}

TEST(BatchFoldersTest, RecursiveMirrorKeepsSubfoldersAndNeverSharesAnOutput) {
  const fs::path in = FreshTestFolder("batch-folders", "in");
  FolderTestCopy(FolderTestClip("clip.avi"), in / "x" / "a.avi");
  FolderTestCopy(FolderTestClip("clip.mkv"), in / "x" / "a.mkv");  // a.mp4 as well
  FolderTestCopy(FolderTestClip("clip.avi"), in / "y" / "deep" / "b.avi");
  FolderTestCopy(FolderTestClip("clip.avi"), in / ".hidden" / "c.avi");
  std::ofstream(in / "y" / "broken.avi") << "not a video";  // a media name the probe refuses
  std::ofstream(in / "notes.txt") << "no media";
  // The output folder lies inside the added folder, with an earlier output.
  const fs::path out = in / "out";
  FolderTestCopy(FolderTestClip("clip.avi"), out / "old.avi");

  const TToolRun run = RunBatchTool(
      {"--format", FolderTestMp4, "--recursive", "--mirror", "--overwrite", "--out", out.string(), in.string()});
  // Rows in path order; the probe's refusal fails its row with a reason.
  EXPECT_EQ(run.ExitCode, 1) << run.Errors;
  const std::string rows = run.Out;
  EXPECT_TRUE(rows.starts_with("row 1: Done\nrow 2: Done\nrow 3: Fail: ")) << rows << run.Errors;
  EXPECT_TRUE(rows.ends_with("row 4: Done\n")) << rows;
  EXPECT_EQ(FolderTestCount(rows, "\n"), 4u) << rows;
  EXPECT_EQ(FolderTestFiles(out), (std::vector<std::string>{"old.avi", "x/a-1.mp4", "x/a.mp4", "y/deep/b.mp4"}));
  for (const char* output : {"x/a.mp4", "x/a-1.mp4", "y/deep/b.mp4"})
    EXPECT_NEAR(FolderTestDuration(out / output), 1.0, 0.2) << output;

  // Again, with overwrite on: the same names are replaced, none is shared,
  // and nothing lands beside them.
  const TToolRun again = RunBatchTool(
      {"--format", FolderTestMp4, "--recursive", "--mirror", "--overwrite", "--out", out.string(), in.string()});
  EXPECT_EQ(again.Out, rows);
  EXPECT_EQ(FolderTestFiles(out), (std::vector<std::string>{"old.avi", "x/a-1.mp4", "x/a.mp4", "y/deep/b.mp4"}));

  // Without --mirror every output goes to the output folder itself; the two
  // "a" files of the folder and one of them given again by itself still get
  // names of their own.
  const fs::path flat = FreshTestFolder("batch-folders", "flat");
  const TToolRun flatRun = RunBatchTool({"--format", FolderTestMp4, "--recursive", "--overwrite", "--out",
                                         flat.string(), (in / "x").string(), (in / "x" / "a.avi").string()});
  EXPECT_EQ(flatRun.Out, "row 1: Done\nrow 2: Done\nrow 3: Done\n") << flatRun.Errors;
  EXPECT_EQ(FolderTestFiles(flat), (std::vector<std::string>{"a-1.mp4", "a-2.mp4", "a.mp4"}));
}

TEST(BatchFoldersTest, FolderOptionsThatDoNotFitAreUsageErrors) {
  const fs::path in = FreshTestFolder("batch-folders", "in");
  const fs::path out = FreshTestFolder("batch-folders", "out");
  const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
      {{"--mirror", in.string()}, "--mirror keeps the subfolders"},
      {{"--watch", in.string(), in.string()}, "--watch takes no FILE"},
      {{"--watch", (in / "missing").string()}, "does not exist or is not a folder"},
      {{"--watch", in.string(), "--print-options"}, "--print-options needs a FILE"},
  };
  for (const auto& [extra, message] : cases) {
    SCOPED_TRACE(message);
    std::vector<std::string> args = {"--format", FolderTestMp4, "--out", out.string()};
    args.insert(args.end(), extra.begin(), extra.end());
    const TToolRun run = RunBatchTool(args);
    EXPECT_EQ(run.ExitCode, 2);
    EXPECT_NE(run.Errors.find(message), std::string::npos) << run.Errors;
  }
  const TToolRun self = RunBatchTool({"--format", FolderTestMp4, "--out", in.string(), "--watch", in.string()});
  EXPECT_EQ(self.ExitCode, 2);
  EXPECT_NE(self.Errors.find("must not be the watched folder itself"), std::string::npos) << self.Errors;
}

// The watch settles files after this long in the tests.
constexpr auto WatchTestSettle = 600ms;

class BatchWatchTest : public ::testing::Test {
 protected:
  void SetUp() override { ::setenv("VEXLUNE_WATCH_SETTLE_MS", "600", 1); }
  void TearDown() override { ::unsetenv("VEXLUNE_WATCH_SETTLE_MS"); }

  // Runs the watch on in into out while act(stdout file, stderr file) runs,
  // then stops it with SIGTERM.
  TToolRun Watch(const fs::path& in, const fs::path& out, const std::function<void(const fs::path&)>& act) {
    const fs::path logs = fs::path(TestOutputPath("batch-tool", "marker")).parent_path();
    return RunBatchTool({"--format", FolderTestMp4, "--out", out.string(), "--watch", in.string()}, [&](pid_t pid) {
      EXPECT_TRUE(FolderTestWaitFor(logs / "stderr.txt", "watching"));
      act(logs);
      kill(pid, SIGTERM);
    });
  }
};

TEST_F(BatchWatchTest, ConvertsASettledFileOnceAndRetriesAFailureOnlyAfterItChanges) {
  const fs::path in = FreshTestFolder("batch-folders", "inbox");
  // The output folder inside the watched one: its files are never inputs.
  const fs::path out = in / "converted";
  fs::create_directories(out);
  const std::string clip = ReadWholeFile(FolderTestClip("clip.avi"));

  const TToolRun first = Watch(in, out, [&](const fs::path& logs) {
    // Copied in slowly: pauses shorter than the settling time between parts.
    fs::create_directories(in / "sub");
    {
      std::ofstream slow(in / "sub" / "slow.avi", std::ios::binary);
      const std::size_t part = clip.size() / 4 + 1;
      for (std::size_t at = 0; at < clip.size(); at += part) {
        slow.write(clip.data() + at, static_cast<std::streamsize>(std::min(part, clip.size() - at)));
        slow.flush();
        std::this_thread::sleep_for(WatchTestSettle / 3);
      }
    }
    std::ofstream(in / "broken.avi") << "not a video";
    EXPECT_TRUE(FolderTestWaitFor(logs / "stdout.txt", "row 2:"));
    // Nothing more happens while nothing changes.
    std::this_thread::sleep_for(WatchTestSettle * 3);
  });
  EXPECT_EQ(first.ExitCode, 0) << first.Errors;
  EXPECT_EQ(FolderTestCount(first.Out, ": Done\n"), 1u) << first.Out << first.Errors;
  EXPECT_EQ(FolderTestCount(first.Out, ": Fail: "), 1u) << first.Out;
  EXPECT_EQ(FolderTestCount(first.Out, "\n"), 2u) << first.Out;
  EXPECT_NE(first.Errors.find("stopped watching"), std::string::npos) << first.Errors;
  EXPECT_EQ(FolderTestFiles(out),
            (std::vector<std::string>{".vexlune-watch.lock", ".vexlune-watch.state", "slow.mp4"}));
  EXPECT_NEAR(FolderTestDuration(out / "slow.mp4"), 1.0, 0.2);

  // A restart converts nothing again.
  const TToolRun restart = Watch(in, out, [&](const fs::path&) { std::this_thread::sleep_for(WatchTestSettle * 4); });
  EXPECT_EQ(restart.ExitCode, 0) << restart.Errors;
  EXPECT_EQ(restart.Out, "") << restart.Errors;

  // The failed file is tried again once it changes, and only it.
  std::ofstream(in / "broken.avi", std::ios::app) << " still not";
  const TToolRun changed = Watch(in, out, [&](const fs::path& logs) {
    EXPECT_TRUE(FolderTestWaitFor(logs / "stdout.txt", "row 1:"));
    std::this_thread::sleep_for(WatchTestSettle * 3);
  });
  EXPECT_TRUE(changed.Out.starts_with("row 1: Fail: ")) << changed.Out;
  EXPECT_EQ(FolderTestCount(changed.Out, "\n"), 1u) << changed.Out;
  EXPECT_NE(changed.Errors.find("row 1: " + (in / "broken.avi").string()), std::string::npos) << changed.Errors;
  EXPECT_EQ(FolderTestFiles(out),
            (std::vector<std::string>{".vexlune-watch.lock", ".vexlune-watch.state", "slow.mp4"}));
}

TEST_F(BatchWatchTest, ARowCutShortByAStopIsConvertedWholeAtTheNextStart) {
  const fs::path in = FreshTestFolder("batch-folders", "inbox");
  const fs::path out = FreshTestFolder("batch-folders", "out");
  TestClipSpec spec;
  spec.seconds = 20;
  FolderTestCopy(CachedTestClip("batch-folders", "long.avi", spec), in / "long.avi");
  const fs::path logs = fs::path(TestOutputPath("batch-tool", "marker")).parent_path();
  const TToolRun stopped =
      RunBatchTool({"--format", FolderTestMp4, "--out", out.string(), "--watch", in.string()}, [&](pid_t pid) {
        // Stopped while the row writes its output.
        EXPECT_TRUE(FolderTestWaitFor(logs / "stderr.txt", "row 1: "));
        const auto written = [&] {
          std::uintmax_t biggest = 0;
          for (const auto& entry : fs::directory_iterator(out))
            if (entry.is_regular_file()) biggest = std::max(biggest, entry.file_size());
          return biggest;
        };
        for (int i = 0; i < 6000 && written() < 32 * 1024; ++i) std::this_thread::sleep_for(5ms);
        kill(pid, SIGTERM);
      });
  EXPECT_EQ(stopped.ExitCode, 0) << stopped.Errors;
  EXPECT_EQ(stopped.Out, "row 1: Abort\n") << stopped.Errors;
  // Neither recorded nor kept shortened.
  EXPECT_EQ(FolderTestFiles(out), (std::vector<std::string>{".vexlune-watch.lock"})) << stopped.Errors;

  const TToolRun restart =
      Watch(in, out, [&](const fs::path& logs) { EXPECT_TRUE(FolderTestWaitFor(logs / "stdout.txt", "row 1:")); });
  EXPECT_EQ(restart.Out, "row 1: Done\n") << restart.Errors;
  EXPECT_NEAR(FolderTestDuration(out / "long.mp4"), 20.0, 0.2);
}

TEST_F(BatchWatchTest, EveryStopSignalEndsTheWatchCleanly) {
  const fs::path in = FreshTestFolder("batch-folders", "inbox");
  const fs::path out = FreshTestFolder("batch-folders", "out");
  const fs::path logs = fs::path(TestOutputPath("batch-tool", "marker")).parent_path();
  for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(strsignal(signal));
    const TToolRun run =
        RunBatchTool({"--format", FolderTestMp4, "--out", out.string(), "--watch", in.string()}, [&](pid_t pid) {
          EXPECT_TRUE(FolderTestWaitFor(logs / "stderr.txt", "watching"));
          kill(pid, signal);
        });
    EXPECT_EQ(run.ExitCode, 0) << run.Errors;
    EXPECT_NE(run.Errors.find("stopped watching"), std::string::npos) << run.Errors;
  }
  // A second watch into one output folder is refused while the first runs.
  const TToolRun outer =
      RunBatchTool({"--format", FolderTestMp4, "--out", out.string(), "--watch", in.string()}, [&](pid_t pid) {
        EXPECT_TRUE(FolderTestWaitFor(logs / "stderr.txt", "watching"));
        const TToolRun second = RunTool(VEXLUNE_BATCH_TOOL, "batch-second",
                                        {"--format", FolderTestMp4, "--out", out.string(), "--watch", in.string()});
        EXPECT_EQ(second.ExitCode, 1);
        EXPECT_NE(second.Errors.find("already writes to"), std::string::npos) << second.Errors;
        kill(pid, SIGTERM);
      });
  EXPECT_EQ(outer.ExitCode, 0) << outer.Errors;
}

}  // namespace
}  // namespace vx::test
