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

// The extensions (".avi", ...) of the filter's first group, lower case.
std::vector<std::string> SupportedExtensions() {
  const std::string& filter = InputFilter();
  const std::size_t descriptionEnd = filter.find('|');
  const std::size_t patternsEnd = filter.find('|', descriptionEnd + 1);
  const std::string_view patterns =
      std::string_view(filter).substr(descriptionEnd + 1, patternsEnd - descriptionEnd - 1);
  std::vector<std::string> extensions;
  std::size_t start = 0;
  while (start <= patterns.size()) {
    std::size_t end = patterns.find(';', start);
    if (end == std::string_view::npos) end = patterns.size();
    std::string_view pattern = patterns.substr(start, end - start);
    while (!pattern.empty() && pattern.front() == ' ') pattern.remove_prefix(1);
    if (pattern.size() > 1 && pattern.front() == '*') extensions.push_back(Lower(pattern.substr(1)));
    start = end + 1;
  }
  return extensions;
}

}  // namespace

bool IsSupportedInputName(std::string_view fileName) {
  static const std::vector<std::string> extensions = SupportedExtensions();
  const std::string name = Lower(fileName);
  return std::any_of(extensions.begin(), extensions.end(), [&](const std::string& extension) {
    return name.size() > extension.size() && name.ends_with(extension);
  });
}

QStringList ExpandDroppedPaths(const QStringList& paths) {
  QStringList files;
  for (const QString& path : paths) {
    const QFileInfo info(path);
    if (info.isDir()) {
      QStringList found;
      QDirIterator it(path, QDir::Files | QDir::Readable, QDirIterator::Subdirectories);
      while (it.hasNext()) {
        const QString file = it.next();
        if (IsSupportedInputName(it.fileName().toStdString())) found << file;
      }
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
