#include "profiles/FolderRules.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <set>
#include <stdexcept>
#include <system_error>
#include <utility>

#include "profiles/Catalogue.h"
#include "profiles/TemporaryNames.h"

namespace vx {

namespace fs = std::filesystem;

namespace {

// The absolute, lexically normal form of a path, without a trailing "/".
fs::path FolderRulesPlainPath(const fs::path& path) {
  std::error_code error;
  fs::path absolute = fs::absolute(path, error);
  if (error) absolute = path;
  absolute = absolute.lexically_normal();
  if (absolute.has_relative_path() && absolute.filename().empty()) absolute = absolute.parent_path();
  return absolute;
}

// A folder's identity on disk: links to one folder give the same pair.
using TFolderIdentity = std::pair<dev_t, ino_t>;

bool FolderIdentityOf(const fs::path& folder, TFolderIdentity& identity) {
  struct stat info = {};
  if (::stat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return false;
  identity = {info.st_dev, info.st_ino};
  return true;
}

// The key of an output name in a batch's set: links and "." or ".." in the
// folder resolved, so that two spellings of one file meet.
std::string FolderRulesNameKey(const fs::path& path) {
  std::error_code error;
  fs::path canonical = fs::weakly_canonical(path, error);
  if (error) canonical = FolderRulesPlainPath(path);
  return canonical.lexically_normal().string();
}

}  // namespace

bool IsMediaFileName(std::string_view fileName) {
  std::string name(fileName);
  std::transform(name.begin(), name.end(), name.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  const std::vector<std::string>& extensions = AcceptedInputExtensions();
  return std::any_of(extensions.begin(), extensions.end(), [&](const std::string& extension) {
    return name.size() > extension.size() && name.ends_with(extension);
  });
}

bool IsHiddenName(std::string_view fileName) { return !fileName.empty() && fileName.front() == '.'; }

TFolderScan ScanMediaFolder(const fs::path& root, std::span<const fs::path> skip, std::stop_token stop,
                            const std::function<void(std::size_t)>& found) {
  TFolderScan scan;
  std::set<TFolderIdentity> skipped;
  for (const fs::path& folder : skip) {
    TFolderIdentity identity;
    if (FolderIdentityOf(folder, identity)) skipped.insert(identity);
  }
  std::set<TFolderIdentity> seen;
  std::vector<fs::path> pending;
  TFolderIdentity rootIdentity;
  if (!FolderIdentityOf(root, rootIdentity)) {
    scan.Unreadable = 1;
    return scan;
  }
  if (skipped.contains(rootIdentity)) return scan;
  seen.insert(rootIdentity);
  pending.push_back(root);
  std::size_t entries = 0;
  while (!pending.empty()) {
    const fs::path folder = std::move(pending.back());
    pending.pop_back();
    std::error_code error;
    fs::directory_iterator it(folder, error);
    if (error) {
      ++scan.Unreadable;
      continue;
    }
    for (const fs::directory_iterator end; it != end; it.increment(error)) {
      if (stop.stop_requested()) {
        scan.Stopped = true;
        pending.clear();
        break;
      }
      if (found && ++entries % 256 == 0) found(scan.Files.size());
      const fs::path& path = it->path();
      const std::string name = path.filename().string();
      if (IsHiddenName(name)) continue;
      std::error_code typeError;
      // The target's type: links to files and folders count as what they
      // point at; dangling links are neither.
      const fs::file_status status = it->status(typeError);
      if (typeError) continue;
      if (fs::is_directory(status)) {
        TFolderIdentity identity;
        if (!FolderIdentityOf(path, identity) || skipped.contains(identity)) continue;
        if (seen.insert(identity).second) pending.push_back(path);
      } else if (fs::is_regular_file(status) && IsMediaFileName(name)) {
        scan.Files.push_back(path);
      }
    }
    if (error && !scan.Stopped) ++scan.Unreadable;
  }
  std::sort(scan.Files.begin(), scan.Files.end());
  if (found) found(scan.Files.size());
  return scan;
}

fs::path RelativeSubfolder(const fs::path& input, const fs::path& root) {
  if (root.empty()) return {};
  const fs::path folder = FolderRulesPlainPath(input).parent_path();
  const fs::path base = FolderRulesPlainPath(root);
  const fs::path relative = folder.lexically_relative(base);
  if (relative.empty() || relative == ".") return {};
  // Outside root: "..", "../x", or no relation at all.
  if (*relative.begin() == "..") return {};
  return relative;
}

fs::path OutputFolderFor(const fs::path& outputFolder, const fs::path& input, const fs::path& root, bool mirror) {
  if (!mirror) return outputFolder;
  const fs::path subfolder = RelativeSubfolder(input, root);
  return subfolder.empty() ? outputFolder : outputFolder / subfolder;
}

bool LiesInside(const fs::path& path, const fs::path& folder) {
  if (path.empty() || folder.empty()) return false;
  const fs::path inner(FolderRulesNameKey(path));
  const fs::path outer(FolderRulesNameKey(folder));
  const fs::path relative = inner.lexically_relative(outer);
  return !relative.empty() && relative != "." && *relative.begin() != "..";
}

std::string CreateOutputFolder(const fs::path& folder) {
  std::error_code error;
  if (fs::is_directory(folder, error)) return {};
  fs::create_directories(folder, error);
  if (error || !fs::is_directory(folder))
    return "the folder \"" + folder.string() + "\" could not be created" +
           (error ? ": " + error.message() : std::string());
  return {};
}

void TBatchOutputNames::ReserveInputs(std::span<const fs::path> inputs) {
  for (const fs::path& input : inputs) reserved_.insert(FolderRulesNameKey(input));
}

fs::path TBatchOutputNames::Claim(const fs::path& input, const fs::path& folder, std::string_view extension,
                                  TOverwriteMode mode, std::span<const fs::path> alsoTaken) {
  if (const std::string error = CreateOutputFolder(folder); !error.empty()) throw std::runtime_error(error);
  std::set<std::string> extra;
  for (const fs::path& path : alsoTaken) extra.insert(FolderRulesNameKey(path));
  const auto isClaimed = [&](const fs::path& path) {
    const std::string key = FolderRulesNameKey(path);
    return keys_.contains(key) || reserved_.contains(key) || extra.contains(key);
  };
  fs::path output = OutputPath(input, folder, extension, mode, isClaimed);
  const fs::path plain = folder / (input.filename().stem().string() + std::string(extension));
  if (mode == omOverwrite && output != plain && isClaimed(plain)) {
    // Overwriting, the name another input of the batch took: the numbered
    // names replace files from before the batch as the plain one does, so
    // that a second run gives the same names (a.mp4 and a-1.mp4), not a
    // new a-2.mp4 each time. Never the input itself, a name being written
    // by a running conversion, or a link.
    const std::string inputKey = FolderRulesNameKey(input);
    for (int number = 1;; ++number) {
      const fs::path numbered =
          folder / (input.filename().stem().string() + "-" + std::to_string(number) + std::string(extension));
      std::error_code error;
      if (isClaimed(numbered) || FolderRulesNameKey(numbered) == inputKey || TemporaryOutputExists(numbered) ||
          fs::is_symlink(fs::symlink_status(numbered, error)))
        continue;
      output = numbered;
      break;
    }
  }
  claimed_.push_back(output);
  keys_.insert(FolderRulesNameKey(output));
  return output;
}

}  // namespace vx
