// Folders on the command line of vexlune-batch: --recursive turns a folder
// among the FILE arguments into the media files under it, --mirror keeps
// their subfolders under the output folder, and --watch DIR takes its files
// from a folder as they appear (WatchFolder.h).
#pragma once

#include <string>
#include <vector>

#include "BatchCommandLine.h"

namespace vx {

// One input of a batch: a file, and the folder it was found under ("" for
// a FILE given by itself), which --mirror keeps the subfolders of.
struct TBatchInput {
  std::string File;
  std::string Root;
};

// The usage errors of the folder options, for a person to read; "" when
// they fit together with the rest of command.
std::string CheckFolderOptions(const TBatchCommand& command);

// The FILE arguments in their order, each folder among them replaced by the
// media files under it (sorted by path) when command.Recursive is set. The
// output folder is left out when it lies inside an added folder: earlier
// outputs are not inputs. Folders that give no file, or that could only
// partly be read, are named on standard error.
std::vector<TBatchInput> BatchInputs(const TBatchCommand& command);

}  // namespace vx
