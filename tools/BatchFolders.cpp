/*
 * Checks that the folder options of a batch command fit together, then turns the FILE arguments
 * into the batch's inputs. CheckFolderOptions is the gate. With a watch folder it needs an
 * existing folder, no FILE, no --print-options and an output folder that is not the watched one.
 * Otherwise it needs at least one FILE, and --mirror only together with --recursive. BatchInputs
 * then keeps each FILE as given, unless --recursive turns a folder into its scanned media files,
 * each tagged with that folder as its root.
 */
#include "BatchFolders.h"

#include <cstdio>
#include <filesystem>
#include <system_error>

#include "profiles/FolderRules.h"

namespace vx {

namespace fs = std::filesystem;

std::string CheckFolderOptions(const TBatchCommand& command) {
  std::error_code error;
  if (!command.WatchFolder.empty()) {
    if (!fs::is_directory(command.WatchFolder, error))
      return "the watched folder \"" + command.WatchFolder + "\" does not exist or is not a folder";
    if (!command.Files.empty()) return "--watch takes no FILE: the files come from the watched folder";
    if (command.PrintOptions) return "--print-options needs a FILE and cannot be used with --watch";
    // The error-code overload of fs::equivalent returns false when a path cannot be resolved, so a
    // missing output folder is not refused by this check.
    if (fs::equivalent(command.WatchFolder, command.OutputFolder, error))
      return "the output folder must not be the watched folder itself: the outputs would be converted again. "
             "Choose another folder, or a subfolder, which the watch leaves out";
    return {};
  }
  if (command.Files.empty()) return "no FILE to convert was given";
  if (command.Mirror && !command.Recursive)
    return "--mirror keeps the subfolders of the folders added with --recursive or --watch; neither was given";
  return {};
}

std::vector<TBatchInput> BatchInputs(const TBatchCommand& command) {
  std::vector<TBatchInput> inputs;
  for (const std::string& file : command.Files) {
    std::error_code error;
    // Without --recursive, a folder stays one input with an empty root. So does a path that is not
    // a folder or cannot be checked.
    if (!command.Recursive || !fs::is_directory(file, error)) {
      inputs.push_back({file, {}});
      continue;
    }
    std::vector<fs::path> skip;
    if (LiesInside(command.OutputFolder, file)) skip.emplace_back(command.OutputFolder);
    const TFolderScan scan = ScanMediaFolder(file, skip);
    if (scan.Unreadable > 0)
      std::fprintf(stderr, "vexlune-batch: %d folder(s) under \"%s\" could not be read and were passed over\n",
                   scan.Unreadable, file.c_str());
    if (scan.Files.empty()) std::fprintf(stderr, "vexlune-batch: no media file under \"%s\"\n", file.c_str());
    for (const fs::path& found : scan.Files) inputs.push_back({found.string(), file});
  }
  return inputs;
}

}  // namespace vx
