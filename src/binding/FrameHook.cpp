#include "binding/FrameHook.h"

#include <dlfcn.h>
#include <unistd.h>

#include <mutex>
#include <new>
#include <string>
#include <utility>

#include "binding/FFmpegApi.h"
#include "binding/LibraryLogLevels.h"

namespace vx {
namespace {

// Plug-in files loaded so far, by the file name exactly as the option wrote
// it. Shared by every task of the process; tasks may be set up on several
// threads, so lookup, load and entry into the list happen under one lock.
// The modules are never closed: entries of live chains point into them, and
// they must outlive every task (the system unmaps them when the process
// ends).
struct TLoadedPlugins {
  std::mutex Lock;
  std::vector<std::pair<std::string, void*>> Modules;
  std::string Folder;  // see SetFrameHookFolder
};

TLoadedPlugins& LoadedPlugins() {
  static TLoadedPlugins plugins;
  return plugins;
}

// The library log at level 0; dropped while the codec libraries are not
// loaded (no log to write to).
void LogHookError(const char* Format, const char* Text) {
  if (ff::av_log) ff::av_log(nullptr, LibraryLevelFromNumber(0), Format, Text);
}

// The module for FileName, loading it the first time. Null after logging the
// system's reason when it cannot be loaded. Caller holds the list's lock.
void* FindOrLoadModule(TLoadedPlugins& Plugins, const char* FileName) {
  for (const auto& [name, handle] : Plugins.Modules)
    if (name == FileName) return handle;
  std::string path = FileName;
  if (!Plugins.Folder.empty() && path.find('/') == std::string::npos) {
    const std::string shipped = Plugins.Folder + "/" + path;
    if (access(shipped.c_str(), F_OK) == 0) path = shipped;
  }
  dlerror();
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    const char* reason = dlerror();
    LogHookError("%s\n", reason ? reason : "unknown error");
    return nullptr;
  }
  Plugins.Modules.emplace_back(FileName, handle);
  return handle;
}

template <typename Function>
Function LookUp(void* Module, const char* Name) {
  return reinterpret_cast<Function>(dlsym(Module, Name));
}

}  // namespace

void SetFrameHookFolder(std::string Folder) {
  TLoadedPlugins& plugins = LoadedPlugins();
  std::lock_guard<std::mutex> lock(plugins.Lock);
  plugins.Folder = std::move(Folder);
}

TFrameHookChain::~TFrameHookChain() { Empty(); }

int TFrameHookChain::Add(int Count, char* Words[]) {
  if (Count < 1 || !Words || !Words[0]) return kHookMissing;
  TLoadedPlugins& plugins = LoadedPlugins();
  std::lock_guard<std::mutex> lock(plugins.Lock);
  void* module = FindOrLoadModule(plugins, Words[0]);
  if (!module) return kHookLoadFailed;

  // Room for the entry first, so that appending it after a successful
  // Configure cannot fail and lose the plug-in's context.
  try {
    Entries.reserve(Entries.size() + 1);
  } catch (const std::bad_alloc&) {
    return kHookNoMemory;
  }
  THookEntry entry;
  entry.Configure = LookUp<VxHookConfigureFunc>(module, "Configure");
  entry.Process = LookUp<VxHookProcessFunc>(module, "Process");
  entry.Release = LookUp<VxHookReleaseFunc>(module, "Release");
  if (!entry.Process) {
    LogHookError("Failed to find Process entrypoint in %s\n", Words[0]);
    return kHookMissing;
  }
  if (!entry.Configure && Count > 1) {
    LogHookError("Failed to find Configure entrypoint in %s\n", Words[0]);
    return kHookMissing;
  }
  if (entry.Configure && entry.Configure(&entry.Context, Count, Words) != 0) {
    LogHookError("Failed to Configure %s\n", Words[0]);
    return kHookConfigureFailed;
  }
  Entries.push_back(entry);
  return kHookAdded;
}

void TFrameHookChain::Run(const VxHookPicture& Picture, int PixelFormat, int Width, int Height, int64_t Pts) const {
  for (const THookEntry& entry : Entries) {
    VxHookPicture view = Picture;
    entry.Process(entry.Context, &view, PixelFormat, Width, Height, Pts);
  }
}

void TFrameHookChain::Empty() {
  // Taken out first: a chain is empty even if a plug-in's Release misbehaves
  // later, and no entry is ever released twice.
  std::vector<THookEntry> entries = std::move(Entries);
  Entries.clear();
  for (const THookEntry& entry : entries)
    if (entry.Release) entry.Release(entry.Context);
}

}  // namespace vx
