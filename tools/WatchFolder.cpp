/*
 * Runs the --watch loop. It scans the watched folder, waits until each media file has stayed
 * unchanged for the settle time, and hands the settled files to the batch function as one group of
 * rows. A lock file in the output folder keeps a second watcher out. A tab-separated state file
 * there (TWatchState) records each converted or failed file with the size and modification time it
 * had, so an unchanged file is not taken again after a restart. After each batch, rows cut short
 * by a stop get no record, and their partial output is removed. The state file is then rewritten
 * through a temporary file and a rename.
 */
#include "WatchFolder.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>
#include <system_error>
#include <thread>

#include "profiles/FolderRules.h"

namespace vx {

namespace fs = std::filesystem;
using WatchClock = std::chrono::steady_clock;

namespace {

constexpr const char* WatchStateName = ".vexlune-watch.state";
constexpr const char* WatchLockName = ".vexlune-watch.lock";

// Escaping tab and line breaks keeps a path or output name from splitting a state line into extra
// fields or lines. WatchUnescape reverses this.
std::string WatchEscape(std::string_view text) {
  std::string escaped;
  for (const char c : text) {
    if (c == '\\')
      escaped += "\\\\";
    else if (c == '\t')
      escaped += "\\t";
    else if (c == '\n')
      escaped += "\\n";
    else if (c == '\r')
      escaped += "\\r";
    else
      escaped += c;
  }
  return escaped;
}

std::string WatchUnescape(std::string_view text) {
  std::string plain;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // A lone backslash at the end is kept as it is. Any escaped character other than t, n or r
    // stands for itself, so an escaped backslash gives one backslash.
    if (text[i] != '\\' || i + 1 == text.size()) {
      plain += text[i];
      continue;
    }
    const char next = text[++i];
    plain += next == 't' ? '\t' : next == 'n' ? '\n' : next == 'r' ? '\r' : next;
  }
  return plain;
}

// Splits at every tab, keeping empty fields: n tabs give n+1 fields, and a line without a tab
// gives one field.
std::vector<std::string_view> WatchFields(std::string_view line) {
  std::vector<std::string_view> fields;
  while (true) {
    const std::size_t tab = line.find('\t');
    fields.push_back(line.substr(0, tab));
    if (tab == std::string_view::npos) return fields;
    line.remove_prefix(tab + 1);
  }
}

// Size and modification time of a file; false when it cannot be read.
bool WatchFileStamp(const fs::path& file, std::uintmax_t& size, std::int64_t& modifiedNs) {
  struct stat info = {};
  // stat follows symbolic links. Anything that is not a regular file gets no stamp, so the scan
  // passes over it this time.
  if (::stat(file.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
  size = static_cast<std::uintmax_t>(info.st_size);
  // Nanoseconds since the epoch: 12 s and 5 ns give 12,000,000,005.
  modifiedNs = static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec;
  return true;
}

// An open file descriptor, closed with the object.
class TWatchLockFile {
 public:
  explicit TWatchLockFile(const fs::path& path) : fd_(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644)) {}
  ~TWatchLockFile() {
    if (fd_ >= 0) ::close(fd_);
  }
  TWatchLockFile(const TWatchLockFile&) = delete;
  TWatchLockFile& operator=(const TWatchLockFile&) = delete;
  bool Opened() const { return fd_ >= 0; }
  // LOCK_NB makes a second watcher on the same output folder fail at once instead of waiting. The
  // lock lasts until fd_ is closed at the end of WatchFolder.
  bool TryLock() { return ::flock(fd_, LOCK_EX | LOCK_NB) == 0; }

 private:
  int fd_;
};

// A file seen by the scans, and since when it has looked the same.
struct TWatchSighting {
  std::uintmax_t Size = 0;
  std::int64_t ModifiedNs = 0;
  // Since is the steady-clock time of the first scan that saw this size and modification time. Any
  // change to either resets it.
  WatchClock::time_point Since;
};

std::int64_t WatchNowNs() {
  timespec now = {};
  ::clock_gettime(CLOCK_REALTIME, &now);
  return static_cast<std::int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

// A row stopped by a signal is converted again at the next start; the
// shortened output it left would only push that conversion's name to
// NAME-1. It is removed when this run wrote it (its status changed since
// the batch started: a file of the user's that the row never reached stays).
void RemoveStoppedOutput(const std::string& output, std::int64_t batchStartNs, int row) {
  struct stat info = {};
  // lstat does not follow a symbolic link at the output path, so a link is left alone.
  if (output.empty() || ::lstat(output.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return;
  const std::int64_t changedNs = static_cast<std::int64_t>(info.st_ctim.tv_sec) * 1'000'000'000 + info.st_ctim.tv_nsec;
  // One second of slack: a file whose status changed up to a second before the batch started still
  // counts as written by this run.
  if (changedNs < batchStartNs - 1'000'000'000) return;
  if (::unlink(output.c_str()) == 0)
    std::fprintf(
        stderr, "vexlune-batch: row %d: removed the shortened output \"%s\"; it is converted again at the next start\n",
        row, output.c_str());
}

}  // namespace

void TWatchState::Load() {
  records_.clear();
  std::ifstream in(file_);
  std::string line;
  while (std::getline(in, line)) {
    const std::vector<std::string_view> fields = WatchFields(line);
    // Lines with another field count or tag, or with unreadable numbers, are skipped instead of
    // failing the load. A later line for the same path replaces an earlier one.
    if (fields.size() != 5 || (fields[0] != "done" && fields[0] != "fail")) continue;
    TWatchRecord record;
    record.Done = fields[0] == "done";
    try {
      record.Size = std::stoull(std::string(fields[1]));
      record.ModifiedNs = std::stoll(std::string(fields[2]));
    } catch (const std::exception&) {
      continue;
    }
    record.Output = WatchUnescape(fields[3]);
    records_[WatchUnescape(fields[4])] = std::move(record);
  }
}

std::string TWatchState::Save(const fs::path& folder) {
  for (auto it = records_.begin(); it != records_.end();) {
    std::error_code error;
    // Records of files no longer in the watched folder are dropped. When existence cannot be
    // checked, the error is set and the record is kept.
    if (!fs::exists(folder / it->first, error) && !error)
      it = records_.erase(it);
    else
      ++it;
  }
  std::ostringstream text;
  for (const auto& [path, record] : records_)
    text << (record.Done ? "done" : "fail") << '\t' << record.Size << '\t' << record.ModifiedNs << '\t'
         << WatchEscape(record.Output) << '\t' << WatchEscape(path) << '\n';
  const std::string content = text.str();
  // The temporary file sits beside the state file and is named with the process id, so the rename
  // replaces the state file in one step.
  const fs::path temporary = file_.parent_path() / (file_.filename().string() + "." + std::to_string(::getpid()));
  const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return std::strerror(errno);
  std::size_t written = 0;
  while (written < content.size()) {
    const ssize_t n = ::write(fd, content.data() + written, content.size() - written);
    // An interrupted write is retried. A zero-length write or any other error stops the loop, and
    // the shortfall marks the save incomplete.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    written += static_cast<std::size_t>(n);
  }
  const bool complete = written == content.size() && ::fsync(fd) == 0;
  // errno is kept before close, which may change it, so a failed write or fsync reports its own
  // reason.
  const int writeError = errno;
  ::close(fd);
  // On any failure the temporary file is removed, and the previous state file stays as it was.
  if (!complete || ::rename(temporary.c_str(), file_.c_str()) != 0) {
    const std::string reason = std::strerror(complete ? errno : writeError);
    ::unlink(temporary.c_str());
    return reason;
  }
  return {};
}

std::chrono::milliseconds WatchSettleTime() {
  if (const char* text = std::getenv("VEXLUNE_WATCH_SETTLE_MS")) {
    char* end = nullptr;
    const long value = std::strtol(text, &end, 10);
    // Only a whole positive decimal number counts: "2500" gives 2.5 s, while "2.5s", "" or "0"
    // fall back to 5 s.
    if (end != text && *end == '\0' && value > 0) return std::chrono::milliseconds(value);
  }
  return std::chrono::seconds(5);
}

int WatchFolder(const TBatchCommand& command, const TWatchBatch& batch, const std::function<bool()>& stopAsked) {
  const fs::path folder = command.WatchFolder;
  const fs::path outputFolder = command.OutputFolder;
  TWatchLockFile lock(outputFolder / WatchLockName);
  if (!lock.Opened()) {
    std::fprintf(stderr, "vexlune-batch: cannot write in the output folder \"%s\": %s\n", outputFolder.c_str(),
                 std::strerror(errno));
    return 1;
  }
  if (!lock.TryLock()) {
    std::fprintf(stderr, "vexlune-batch: another vexlune-batch --watch already writes to \"%s\"\n",
                 outputFolder.c_str());
    return 1;
  }
  TWatchState state(outputFolder / WatchStateName);
  state.Load();
  const std::chrono::milliseconds settle = WatchSettleTime();
  // Polls at a fifth of the settle time, kept between 20 ms and 1 s: a 5 s settle polls every
  // second, and a 50 ms settle every 20 ms.
  const auto basePoll =
      std::clamp<std::chrono::milliseconds>(settle / 5, std::chrono::milliseconds(20), std::chrono::milliseconds(1000));
  std::vector<fs::path> skip;
  // An output folder inside the watched folder is left out of the scan, so outputs are not picked
  // up as inputs.
  if (LiesInside(outputFolder, folder)) skip.push_back(outputFolder);
  std::fprintf(stderr, "vexlune-batch: watching \"%s\"; files are converted once unchanged for %.1f s\n",
               folder.c_str(), settle.count() / 1000.0);

  std::map<fs::path, TWatchSighting> sightings;
  int nextRow = 1;
  bool folderMissing = false;
  while (!stopAsked()) {
    const WatchClock::time_point scanStart = WatchClock::now();
    std::error_code error;
    if (!fs::is_directory(folder, error)) {
      // A folder on a disk that is not mounted yet, say: wait for it.
      if (!folderMissing)
        std::fprintf(stderr, "vexlune-batch: the watched folder \"%s\" is not there; waiting for it\n", folder.c_str());
      folderMissing = true;
    } else {
      folderMissing = false;
    }
    // A missing folder scans as empty, which drops every sighting; once the folder returns, its
    // files must settle again.
    const TFolderScan scan = folderMissing ? TFolderScan{} : ScanMediaFolder(folder, skip);
    const WatchClock::time_point now = WatchClock::now();
    std::vector<fs::path> ready;
    std::vector<std::pair<std::uintmax_t, std::int64_t>> stamps;
    std::map<fs::path, TWatchSighting> seen;
    for (const fs::path& file : scan.Files) {
      std::uintmax_t size = 0;
      std::int64_t modified = 0;
      if (!WatchFileStamp(file, size, modified)) continue;
      TWatchSighting sighting{size, modified, now};
      const auto before = sightings.find(file);
      if (before != sightings.end() && before->second.Size == size && before->second.ModifiedNs == modified)
        sighting.Since = before->second.Since;
      seen[file] = sighting;
      // A file is settled once a scan sees it unchanged at least the settle time after its first
      // sighting. With a 5 s settle and 1 s polls, that is about the sixth scan.
      if (now - sighting.Since < settle) continue;
      const std::string key = file.lexically_relative(folder).string();
      const auto record = state.Records().find(key);
      // A file recorded, done or failed, with the same size and time is not taken again; a changed
      // file is converted anew.
      if (record != state.Records().end() && record->second.Size == size && record->second.ModifiedNs == modified)
        continue;
      ready.push_back(file);
      stamps.emplace_back(size, modified);
    }
    sightings = std::move(seen);

    if (!ready.empty() && !stopAsked()) {
      std::vector<TBatchInput> inputs;
      std::set<std::string> readyKeys;
      for (const fs::path& file : ready) {
        inputs.push_back({file.string(), folder.string()});
        readyKeys.insert(file.lexically_relative(folder).string());
        std::fprintf(stderr, "vexlune-batch: row %d: %s\n", nextRow + static_cast<int>(inputs.size()) - 1,
                     file.c_str());
      }
      // The outputs of the other files stay theirs, overwrite or not.
      std::vector<fs::path> taken;
      for (const auto& [key, record] : state.Records())
        if (record.Done && !record.Output.empty() && !readyKeys.contains(key)) taken.emplace_back(record.Output);
      const std::int64_t batchStartNs = WatchNowNs();
      const std::vector<TWatchRowEnd> ends = batch(inputs, nextRow, taken);
      bool changed = false;
      // ends is matched to ready by index; rows beyond the shorter of the two get no record.
      for (std::size_t i = 0; i < ready.size() && i < ends.size(); ++i) {
        // A stop may fail a row it cut short (its output lacks a stream
        // yet): only what ended before a stop counts as a failure.
        if (ends[i].Outcome == TWatchOutcome::Abort || (ends[i].Outcome == TWatchOutcome::Fail && stopAsked())) {
          RemoveStoppedOutput(ends[i].Output, batchStartNs, nextRow + static_cast<int>(i));
          continue;
        }
        TWatchRecord& record = state.Records()[ready[i].lexically_relative(folder).string()];
        const bool done = ends[i].Outcome == TWatchOutcome::Done;
        // A failed row is recorded with its stamp and no output, so it is not tried again until
        // the file changes.
        record = {done, stamps[i].first, stamps[i].second, done ? ends[i].Output : std::string()};
        changed = true;
      }
      nextRow += static_cast<int>(inputs.size());
      if (changed)
        if (const std::string reason = state.Save(folder); !reason.empty())
          std::fprintf(stderr,
                       "vexlune-batch: the record of converted files could not be written to \"%s\" (%s); "
                       "after a restart they would be converted again\n",
                       (outputFolder / WatchStateName).c_str(), reason.c_str());
      continue;  // at once: files may have settled meanwhile
    }
    // A folder that takes long to scan is scanned less often.
    const auto scanTime = std::chrono::duration_cast<std::chrono::milliseconds>(WatchClock::now() - scanStart);
    // The next scan waits at least four times the last scan's length: a 500 ms scan with a 1 s
    // base poll waits 2 s.
    const WatchClock::time_point wake = WatchClock::now() + std::max(basePoll, scanTime * 4);
    while (!stopAsked() && WatchClock::now() < wake) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  std::fprintf(stderr, "vexlune-batch: stopped watching \"%s\"\n", folder.c_str());
  // Returns 0 after a stop; only a lock file that cannot be opened or locked gives 1.
  return 0;
}

}  // namespace vx
