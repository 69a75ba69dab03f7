// Helpers for the frame hook tests: the library log captured while a test
// runs, and a test's own handle on a plug-in file to read what it recorded.
#pragma once

#include <dlfcn.h>

#include <cstdarg>
#include <cstdio>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "HookProbe.h"
#include "binding/FFmpegApi.h"

namespace vx::test {

// Routes the codec libraries' log into a list for its lifetime (the libraries
// must be loaded); the default callback is back afterwards.
class TLibraryLogCapture {
 public:
  TLibraryLogCapture() {
    Clear();
    ff::av_log_set_callback(&Capture);
  }
  ~TLibraryLogCapture() { ff::av_log_set_callback(ff::av_log_default_callback); }
  TLibraryLogCapture(const TLibraryLogCapture&) = delete;
  TLibraryLogCapture& operator=(const TLibraryLogCapture&) = delete;

  static void Clear() {
    std::lock_guard<std::mutex> lock(Mutex());
    Lines().clear();
  }
  // True when a line with exactly this level and text was logged.
  static bool Has(int level, const std::string& text) {
    std::lock_guard<std::mutex> lock(Mutex());
    for (const auto& line : Lines())
      if (line.first == level && line.second == text) return true;
    return false;
  }
  static std::vector<std::pair<int, std::string>> All() {
    std::lock_guard<std::mutex> lock(Mutex());
    return Lines();
  }

 private:
  static std::mutex& Mutex() {
    static std::mutex mutex;
    return mutex;
  }
  static std::vector<std::pair<int, std::string>>& Lines() {
    static std::vector<std::pair<int, std::string>> lines;
    return lines;
  }
  static void Capture(void*, int level, const char* format, va_list arguments) {
    char text[1024];
    std::vsnprintf(text, sizeof text, format, arguments);
    std::lock_guard<std::mutex> lock(Mutex());
    Lines().emplace_back(level, text);
  }
};

// The test's own reference to a plug-in file (the same module the chain
// loads, when the path is the same); closed when the test is done with it.
class TPluginModule {
 public:
  explicit TPluginModule(const std::string& path) : handle_(dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL)) {
    if (!handle_) throw std::runtime_error("cannot load " + path);
  }
  template <typename Function>
  Function Entry(const char* name) const {
    auto address = reinterpret_cast<Function>(dlsym(handle_.get(), name));
    if (!address) throw std::runtime_error(std::string("no entry point ") + name);
    return address;
  }
  // The probe plug-in's record (hook_probe.c).
  ProbeStats& Probe() const { return *Entry<ProbeHookStatsFunc>("ProbeHookStats")(); }
  void ResetProbe() const { Entry<ProbeHookResetFunc>("ProbeHookReset")(); }

 private:
  struct TClose {
    void operator()(void* handle) const { dlclose(handle); }
  };
  std::unique_ptr<void, TClose> handle_;
};

}  // namespace vx::test
