// The frame hook chain of one task: plug-in shared objects (FrameHookPlugin.h)
// that process every decoded picture, in the order they were added.
//
// Threads: Add runs while the task's options are set; Run on the task's
// worker thread; Empty wherever the task is reset or released. One chain is
// never used by two threads at once (the engine's task lifecycle sees to
// that); chains of different tasks are independent. The process-wide list of
// loaded plug-in files behind Add is guarded by its own lock, which is also
// held around each plug-in's Configure.
//
// Failures go to the library log (level 0, through the codec libraries' log;
// nothing is logged while they are not loaded) and come back as a code.
#pragma once

#include <cerrno>
#include <cstdint>
#include <string>
#include <vector>

#include "binding/FrameHookPlugin.h"

namespace vx {

// Results of TFrameHookChain::Add.
constexpr int kHookAdded = 0;
constexpr int kHookLoadFailed = -1;            // the shared object could not be loaded
constexpr int kHookMissing = -ENOENT;          // no file named, or a required entry point absent
constexpr int kHookNoMemory = -ENOMEM;         // no room for the entry
constexpr int kHookConfigureFailed = -EINVAL;  // "Configure" returned non-zero

// The folder of the plug-ins shipped with the program, where a plug-in named
// without a folder ("libvexlune_hook_box.so") is looked for first. Empty (the
// default) leaves such names to the system's library search. Set it once at
// start-up, before any task is set up.
void SetFrameHookFolder(std::string Folder);

class TFrameHookChain {
 public:
  TFrameHookChain() = default;
  // Releases every entry (as Empty).
  ~TFrameHookChain();
  TFrameHookChain(const TFrameHookChain&) = delete;
  TFrameHookChain& operator=(const TFrameHookChain&) = delete;

  // Adds one hook from Count words: Words[0] is the plug-in's file name, the
  // rest its arguments, Words[Count] must be null. The file is loaded with
  // dlopen exactly as written (a name without "/" is taken from the
  // plug-in folder when that folder holds it, else it goes through the
  // system's library search) the first time any chain of the process names it, and
  // stays loaded until the process ends. Words are handed to "Configure",
  // which may reorder them (getopt does). Returns kHookAdded, or one of the
  // codes above with the reason in the library log:
  //   dlerror's text and "\n"                          (kHookLoadFailed)
  //   "Failed to find Process entrypoint in %s\n"       (kHookMissing)
  //   "Failed to find Configure entrypoint in %s\n"     (kHookMissing, Count > 1)
  //   "Failed to Configure %s\n"                        (kHookConfigureFailed)
  // A failed add leaves the chain as it was.
  int Add(int Count, char* Words[]);

  // Calls every entry's "Process" in order on Picture. Each plug-in gets its
  // own copy of the picture record, so one plug-in cannot redirect the planes
  // that the next one or the caller sees.
  void Run(const VxHookPicture& Picture, int PixelFormat, int Width, int Height, int64_t Pts) const;

  // Calls "Release" (when the plug-in has one) once per entry, in order, and
  // leaves the chain empty. Emptying an empty chain does nothing.
  void Empty();

  bool IsEmpty() const { return Entries.empty(); }
  std::size_t Size() const { return Entries.size(); }

 private:
  struct THookEntry {
    VxHookConfigureFunc Configure = nullptr;
    VxHookProcessFunc Process = nullptr;
    VxHookReleaseFunc Release = nullptr;
    void* Context = nullptr;  // the plug-in's; freed by its Release
  };
  std::vector<THookEntry> Entries;
};

}  // namespace vx
