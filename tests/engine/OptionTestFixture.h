// A prepared engine over the loaded codec libraries, with its log lines kept,
// for the option tests.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "binding/CodecLibraries.h"
#include "engine/FFmpeg.h"

namespace vx::test {

// The message of the error that Action raises, or "" when it raises none.
inline std::string ErrorOf(const std::function<void()>& Action) {
  try {
    Action();
  } catch (const std::exception& e) {
    return e.what();
  }
  return "";
}

class OptionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(LoadCodecLibraries("", true)) << CodecLibrariesError();
    engine.PrepareTask();
    engine.OnLog = [this](int level, const std::string& text) { log.emplace_back(level, text); };
  }
  void TearDown() override { SetLibraryLogLevel(1); }

  // The message of the Exception that the option text raises, or "" when none.
  template <typename Exception>
  std::string FailureOf(const std::string& text) {
    try {
      engine.SetOptionText(text);
    } catch (const Exception& e) {
      return e.what();
    }
    return "";
  }

  bool Logged(int level, const std::string& text) const {
    for (const auto& line : log)
      if (line.first == level && line.second == text) return true;
    return false;
  }

  int64_t HolderInt(int holder, const char* name) {
    int64_t value = -1;
    EXPECT_GE(ff::av_opt_get_int(engine.Options().Holders.CodecOptionHolders[holder].get(), name, 0, &value), 0)
        << name;
    return value;
  }

  TCustomFFmpeg engine;
  std::vector<std::pair<int, std::string>> log;
};

}  // namespace vx::test
