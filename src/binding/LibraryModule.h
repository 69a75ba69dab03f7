// One shared library opened at run time with its table of entry points.
// Used by the codec library loaders; not thread-safe: loading happens once on
// the user-interface thread before any worker runs.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace vx {

// Where a resolved entry point is stored (the setter receives dlsym's address,
// or nullptr to clear the variable on unload).
struct EntryPoint {
  const char* name;
  std::function<void(void*)> store;
};

class TLibraryModule {
 public:
  TLibraryModule(std::string versionedName, std::string plainName, std::vector<EntryPoint> entries);
  ~TLibraryModule();
  TLibraryModule(const TLibraryModule&) = delete;
  TLibraryModule& operator=(const TLibraryModule&) = delete;

  // Opens the library (from `folder` when it holds the file, else through the
  // system's search) and resolves every entry point in order. True when all
  // are resolved; on false ErrorText receives the reason:
  //   "Load libraray %s error: %s"  (file name, dlerror text)
  //   "Load function %s@%s error: %s"  (entry point, file name, dlerror text)
  // A load of a library already loaded and resolved only stores `versioned`.
  bool Load(std::string& ErrorText, bool versioned, const std::string& folder);
  void Unload();

  bool Loaded() const { return resolved_; }
  bool ModuleOpen() const { return handle_ != nullptr; }
  const std::string& Error() const { return error_; }
  std::string FileName() const { return FileNameFor(versioned_); }
  std::string FileNameFor(bool versioned) const { return versioned ? versionedName_ : plainName_; }
  // The path handed to dlopen by the last load (empty before one).
  const std::string& OpenedPath() const { return openedPath_; }

 private:
  std::string versionedName_;
  std::string plainName_;
  std::vector<EntryPoint> entries_;
  void* handle_ = nullptr;
  bool versioned_ = true;
  bool resolved_ = false;
  std::string error_;
  std::string openedPath_;
};

}  // namespace vx
