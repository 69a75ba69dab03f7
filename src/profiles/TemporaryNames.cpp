/*
 * Builds and recognizes the hidden temporary names of outputs being written, and checks them
 * against live processes. TemporaryOutputPath puts the process id between stem and extension, and
 * ParseTemporaryName undoes that. TemporaryOutputExists and RemoveStaleTemporaries both scan a
 * folder, parse each entry and ask ProcessRuns whether its writer lives. A directory error ends a
 * scan quietly instead of throwing.
 */
#include "profiles/TemporaryNames.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <system_error>

namespace vx {

namespace fs = std::filesystem;

namespace {
constexpr std::string_view Marker = ".vexlune-";
}

fs::path TemporaryOutputPath(const fs::path& finalPath, long pid) {
  const std::string stem = finalPath.filename().stem().string();
  const std::string extension = finalPath.filename().extension().string();
  // "/out/a.b.mkv" with pid 9 gives "/out/.a.b.vexlune-9.mkv": stem "a.b", extension ".mkv".
  return finalPath.parent_path() / ("." + stem + std::string(Marker) + std::to_string(pid) + extension);
}

std::optional<TTemporaryName> ParseTemporaryName(std::string_view fileName) {
  if (fileName.size() < 2 || fileName.front() != '.') return std::nullopt;
  const std::size_t marker = fileName.rfind(Marker);
  // rfind takes the last marker, so a stem holding the marker still parses; marker < 2 refuses an
  // empty stem, as in ".vexlune-9.mkv".
  if (marker == std::string_view::npos || marker < 2) return std::nullopt;
  const std::string_view rest = fileName.substr(marker + Marker.size());
  long pid = 0;
  const auto [end, error] = std::from_chars(rest.data(), rest.data() + rest.size(), pid);
  // end equal to rest.data() means no digits were read.
  if (error != std::errc() || end == rest.data() || pid <= 0) return std::nullopt;
  const std::string_view extension(end, static_cast<std::size_t>(rest.data() + rest.size() - end));
  if (!extension.empty() && extension.front() != '.') return std::nullopt;
  TTemporaryName name;
  // ".a.b.vexlune-9.mkv" gives "a.b.mkv": the leading dot and the marker with its pid drop out.
  name.FinalName = std::string(fileName.substr(1, marker - 1)) + std::string(extension);
  name.Pid = pid;
  return name;
}

bool TemporaryOutputExists(const fs::path& finalPath) {
  std::error_code error;
  const fs::path folder = finalPath.parent_path().empty() ? fs::path(".") : finalPath.parent_path();
  const std::string wanted = finalPath.filename().string();
  // The prefix matches every extension of the same stem, so FinalName must still equal wanted.
  const std::string prefix = "." + finalPath.filename().stem().string() + std::string(Marker);
  for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    const std::string name = it->path().filename().string();
    if (!name.starts_with(prefix)) continue;
    const auto parsed = ParseTemporaryName(name);
    if (parsed && parsed->FinalName == wanted && ProcessRuns(parsed->Pid)) return true;
  }
  return false;
}

int RemoveStaleTemporaries(const fs::path& folder) {
  int removed = 0;
  std::error_code error;
  const fs::path where = folder.empty() ? fs::path(".") : folder;
  for (fs::directory_iterator it(where, error), end; !error && it != end; it.increment(error)) {
    const auto name = ParseTemporaryName(it->path().filename().string());
    if (!name || name->Pid == static_cast<long>(::getpid()) || ProcessRuns(name->Pid)) continue;
    std::error_code typeError;
    // A folder whose name parses is never removed.
    if (!it->is_regular_file(typeError)) continue;
    std::error_code removeError;
    if (fs::remove(it->path(), removeError)) ++removed;
  }
  return removed;
}

bool ProcessRuns(long pid) {
  if (pid <= 0) return false;
  // Signal 0 only checks that the process exists; EPERM means it exists under another user.
  return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
}

}  // namespace vx
