/*
 * Turns dropped paths into the files to add: folders are searched through all their subfolders for
 * readable files whose names end in an accepted extension, and any other existing path is taken as
 * it is.
 */
#include "app/DroppedPaths.h"

#include <QDirIterator>
#include <QFileInfo>
#include <algorithm>
#include <string>
#include <vector>

#include "profiles/Catalogue.h"

namespace vx {

namespace {

std::string Lower(std::string_view text) {
  std::string lower(text);
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return lower;
}

}  // namespace

bool IsSupportedInputName(std::string_view fileName) {
  const std::vector<std::string>& extensions = AcceptedInputExtensions();
  const std::string name = Lower(fileName);
  return std::any_of(extensions.begin(), extensions.end(), [&](const std::string& extension) {
    // The comparison is case-blind because the name is lowered, and the name must be longer than
    // the extension, so a name made of the extension alone is refused.
    return name.size() > extension.size() && name.ends_with(extension);
  });
}

QStringList ExpandDroppedPaths(const QStringList& paths) {
  QStringList files;
  for (const QString& path : paths) {
    // A path that does not exist adds nothing and is passed over without a message.
    const QFileInfo info(path);
    if (info.isDir()) {
      QStringList found;
      QDirIterator it(path, QDir::Files | QDir::Readable, QDirIterator::Subdirectories);
      while (it.hasNext()) {
        const QString file = it.next();
        if (IsSupportedInputName(it.fileName().toStdString())) found << file;
      }
      // Each folder's finds are sorted on their own and appended after the earlier paths, so the
      // order of the dropped items is kept.
      found.sort();
      files << found;
    } else if (info.exists()) {
      // Whatever its type: a file that cannot be read gets a row saying why.
      files << info.absoluteFilePath();
    }
  }
  return files;
}

}  // namespace vx
