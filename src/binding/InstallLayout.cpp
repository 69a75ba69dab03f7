#include "binding/InstallLayout.h"

#include <unistd.h>

#include <filesystem>
#include <system_error>

// Set by the build: paths relative to the installed executable's folder, and
// the build tree's own folders.
#ifndef VEXLUNE_DATA_FROM_BIN
#define VEXLUNE_DATA_FROM_BIN "../share/vexlune"
#endif
#ifndef VEXLUNE_HOOKS_FROM_BIN
#define VEXLUNE_HOOKS_FROM_BIN "../lib/vexlune/hooks"
#endif
#ifndef VEXLUNE_BUILD_TREE
#define VEXLUNE_BUILD_TREE ""
#endif
#ifndef VEXLUNE_BUILD_HOOKS
#define VEXLUNE_BUILD_HOOKS ""
#endif

namespace vx {
namespace fs = std::filesystem;

std::string ExecutableFolder() {
  std::error_code error;
  const fs::path exe = fs::read_symlink("/proc/self/exe", error);
  if (error || exe.empty()) return {};
  return exe.parent_path().string();
}

std::string ProgramDataFile(const std::string& Name) {
  const fs::path folder = ExecutableFolder();
  std::error_code error;
  const fs::path beside = folder / Name;
  if (fs::is_regular_file(beside, error)) return beside.string();
  return (folder / VEXLUNE_DATA_FROM_BIN / Name).lexically_normal().string();
}

std::string ProgramHookFolder() {
  const fs::path folder = ExecutableFolder();
  std::error_code error;
  const fs::path installed = (folder / VEXLUNE_HOOKS_FROM_BIN).lexically_normal();
  if (!folder.empty() && fs::is_directory(installed, error)) return installed.string();
  // The build tree's folder only for a program inside that tree: an
  // installed copy never reaches back into the folder it was built in.
  const std::string tree = VEXLUNE_BUILD_TREE;
  const std::string built = VEXLUNE_BUILD_HOOKS;
  const std::string self = folder.string() + "/";
  if (!tree.empty() && !built.empty() && self.compare(0, tree.size() + 1, tree + "/") == 0 &&
      fs::is_directory(built, error))
    return built;
  return {};
}

}  // namespace vx
