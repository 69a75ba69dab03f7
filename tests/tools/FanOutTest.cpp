// The batch tool fanned out with GNU parallel, as doc/LargeCollections.md
// shows: one file per job, each outcome line tagged with its file, failures
// retried and listed in the job log. Skipped when GNU parallel is not
// installed.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>

#include "ToolRun.h"

namespace vx::test {
namespace {

namespace fs = std::filesystem;

std::string FindProgram(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::stringstream folders(path ? path : "");
  std::string folder;
  while (std::getline(folders, folder, ':'))
    if (!folder.empty() && access((folder + "/" + name).c_str(), X_OK) == 0) return folder + "/" + name;
  return {};
}

TEST(FanOutTest, ParallelJobsTagEveryRowWithItsFile) {
  const std::string parallel = FindProgram("parallel");
  if (parallel.empty()) GTEST_SKIP() << "GNU parallel is not installed";
  const std::string good[] = {TestClipPath(TestClip::VideoAvi), TestClipPath(TestClip::AudioWav),
                              TestClipPath(TestClip::MonoAvi)};
  const std::string bad = TestClipPath(TestClip::NotMedia);
  const std::string out = FreshTestFolder("fan-out", "out");
  const std::string joblog = out + "/jobs.log";

  const TToolRun run = RunTool(parallel.c_str(), "fan-out", {"--will-cite", "-q",
                                                             "--tag",       "--joblog",
                                                             joblog,        "--retries",
                                                             "2",           "-j",
                                                             "2",           VEXLUNE_BATCH_TOOL,
                                                             "--format",    "MP3 - Mpeg Layer3 Audio (*.mp3)",
                                                             "--out",       out,
                                                             "{}",          ":::",
                                                             good[0],       good[1],
                                                             good[2],       bad});
  EXPECT_EQ(run.ExitCode, 1) << run.Errors;  // the number of failed jobs

  // Every line is "FILE<tab>row 1: OUTCOME", one per file.
  std::map<std::string, std::string> outcome;
  std::stringstream lines(run.Out);
  for (std::string line; std::getline(lines, line);) {
    const auto tab = line.find('\t');
    ASSERT_NE(tab, std::string::npos) << line;
    const std::string file = line.substr(0, tab);
    ASSERT_EQ(outcome.count(file), 0u) << "twice: " << line;
    outcome[file] = line.substr(tab + 1);
  }
  ASSERT_EQ(outcome.size(), 4u) << run.Out;
  for (const std::string& file : good) {
    EXPECT_EQ(outcome[file], "row 1: Done") << file;
    const fs::path mp3 = fs::path(out) / (fs::path(file).stem().string() + ".mp3");
    EXPECT_TRUE(fs::exists(mp3) && fs::file_size(mp3) > 1000) << mp3;
  }
  EXPECT_EQ(outcome[bad].rfind("row 1: Fail: ", 0), 0u) << outcome[bad];

  // The job log lists the failed file with its exit code, for a later
  // --retry-failed or a list of what to look at.
  std::ifstream log(joblog);
  std::map<std::string, std::string> exitValue;
  std::string line;
  std::getline(log, line);  // the header
  while (std::getline(log, line)) {
    std::vector<std::string> fields;
    std::stringstream parts(line);
    for (std::string field; std::getline(parts, field, '\t');) fields.push_back(field);
    ASSERT_GE(fields.size(), 9u) << line;
    exitValue[fields[8].substr(fields[8].rfind(' ') + 1)] = fields[6];
  }
  EXPECT_EQ(exitValue[bad], "1");
  for (const std::string& file : good) EXPECT_EQ(exitValue[file], "0") << file;
}

}  // namespace
}  // namespace vx::test
