/*
 * Opens a shared library with dlopen and hands each named entry point's address to its store
 * setter. Load keeps the handle and the resolved flag between calls, so a call after a failed
 * lookup opens nothing again and only retries the lookups; Unload clears every stored address
 * before closing the handle.
 */
#include "binding/LibraryModule.h"

#include "binding/FormatText.h"

#include <dlfcn.h>
#include <sys/stat.h>

namespace vx {
namespace {

std::string LastDlError() {
  const char* text = dlerror();
  return text ? text : "unknown error";
}

bool IsFile(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

TLibraryModule::TLibraryModule(std::string versionedName, std::string plainName, std::vector<EntryPoint> entries)
    : versionedName_(std::move(versionedName)), plainName_(std::move(plainName)), entries_(std::move(entries)) {}

TLibraryModule::~TLibraryModule() = default;  // libraries stay loaded until the process ends

bool TLibraryModule::Load(std::string& ErrorText, bool versioned, const std::string& folder) {
  versioned_ = versioned;
  bool ok = true;
  const std::string fileName = FileName();
  if (!handle_) {
    openedPath_ = fileName;
    if (!folder.empty()) {
      std::string inFolder = folder;
      if (inFolder.back() != '/') inFolder += '/';
      inFolder += fileName;
      // A copy in the folder wins only when it is a regular file; otherwise the bare file name
      // goes through the system's search.
      if (IsFile(inFolder)) openedPath_ = inFolder;
    }
    // Clears any pending error so that the text read after a failing dlopen belongs to this call.
    dlerror();
    handle_ = dlopen(openedPath_.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle_) {
      error_ = FormatText("Load libraray %s error: %s", fileName.c_str(), LastDlError().c_str());
      ok = false;
    }
  }
  if (ok && !resolved_) {
    for (const EntryPoint& entry : entries_) {
      dlerror();
      void* address = dlsym(handle_, entry.name);
      if (!address) {
        error_ = FormatText("Load function %s@%s error: %s", entry.name, fileName.c_str(), LastDlError().c_str());
        ok = false;
        // The first missing entry point stops the loop: earlier entries keep their addresses and
        // resolved_ stays false, so the next Load looks all of them up again.
        break;
      }
      entry.store(address);
    }
    if (ok) resolved_ = true;
  }
  // error_ keeps the last failure after a later success; ErrorText is written only on failure.
  if (!ok) ErrorText = error_;
  return ok;
}

void TLibraryModule::Unload() {
  for (const EntryPoint& entry : entries_) entry.store(nullptr);
  resolved_ = false;
  if (handle_) {
    dlclose(handle_);
    handle_ = nullptr;
  }
}

}  // namespace vx
