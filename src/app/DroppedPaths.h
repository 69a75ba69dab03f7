// Which files a drop onto the file list adds. GUI thread; reads the file
// system only.
#pragma once

#include <QStringList>
#include <string_view>

namespace vx {

// True when the file name ends with an extension of the open dialog's
// "All Supported Files" group or its group of today's media files (case does
// not matter).
bool IsSupportedInputName(std::string_view fileName);

// Dropped files stay as they are (the user chose them); a dropped folder
// gives the supported files inside it and its subfolders, sorted by path.
// Paths that do not exist are dropped.
QStringList ExpandDroppedPaths(const QStringList& paths);

}  // namespace vx
