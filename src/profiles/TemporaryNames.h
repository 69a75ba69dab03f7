// Names of outputs being written. A conversion writes into a hidden file
// beside its final name, ".NAME.vexlune-PID.EXT" (the real extension last,
// since the muxer is chosen from it; the process id so that batches running
// side by side into one folder tell their files apart), and moves it to
// NAME.EXT only once the file is complete and checked. A name whose
// temporary file a running process writes counts as taken when free names
// are picked; the temporary of a process that no longer runs (killed,
// crashed) takes no name and is removed before names are picked.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace vx {

// ".clip.vexlune-4711.mp4" beside "/out/clip.mp4".
std::filesystem::path TemporaryOutputPath(const std::filesystem::path& finalPath, long pid);

struct TTemporaryName {
  std::string FinalName;  // "clip.mp4"
  long Pid = 0;
};
// The parts of a temporary output's file name (no folder); none for any
// other name.
std::optional<TTemporaryName> ParseTemporaryName(std::string_view fileName);

// True when a running process's temporary file for finalPath (this
// process's included) is in its folder. A temporary left by a process that
// no longer runs does not count: nobody will ever move it to finalPath.
bool TemporaryOutputExists(const std::filesystem::path& finalPath);

// Removes the temporary outputs in folder that processes which no longer run
// left behind (killed, crashed). Files of live processes, this one's
// included, are never touched; what cannot be removed stays. The number
// removed.
int RemoveStaleTemporaries(const std::filesystem::path& folder);

// True when the process runs (or exists under another user).
bool ProcessRuns(long pid);

}  // namespace vx
