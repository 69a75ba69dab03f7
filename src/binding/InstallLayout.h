// Where the program's own files are, found from the running executable so
// that an installed copy works under any prefix and a build tree works as it
// is. Installed layout (GNU directories, relative to the executable's folder):
// the help page in <datadir>/vexlune, the example frame hook plug-ins in
// <libdir>/vexlune/hooks. In a build tree the help page sits beside the
// program and the plug-ins in the build's examples folder.
#pragma once

#include <string>

namespace vx {

// The folder holding the running executable (no trailing "/"); empty when
// the system does not tell.
std::string ExecutableFolder();

// The path of the program's data file Name: beside the program when a file
// of that name is there, else in the installed data folder (whether or not
// the file exists there; the caller reports a missing file).
std::string ProgramDataFile(const std::string& Name);

// The folder of the frame hook plug-ins shipped with the program: the
// installed one when it exists, else the build tree's when the program runs
// from that build tree; empty when neither exists.
std::string ProgramHookFolder();

}  // namespace vx
