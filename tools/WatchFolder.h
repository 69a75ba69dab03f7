// vexlune-batch --watch DIR: converts the media files that appear under DIR
// once they have stopped growing, and remembers what it did.
//
// The folder is scanned as --recursive scans it (hidden files and folders
// and an output folder inside DIR left out), every second or so, more
// rarely when a scan itself takes long. A file is ready when its size and
// modification time have not changed for the settling time: 5 s, or
// VEXLUNE_WATCH_SETTLE_MS milliseconds (for tests). The ready files run as
// one batch; then the watch goes on. What each file ended with is kept in
// the hidden state file ".vexlune-watch.state" of the output folder,
// written under a temporary name and renamed, so a restart (or a crash)
// neither converts a file twice nor loses the record. A file that was
// converted or failed is taken again only once it changes (size or
// modification time); a row stopped by a signal is not recorded, and the
// shortened output it left is removed, so it is converted whole at the next
// start. One watch per output folder: a second one is
// refused while the first runs.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "BatchCommandLine.h"
#include "BatchFolders.h"

namespace vx {

enum class TWatchOutcome { Done, Fail, Abort };

// What a row of a watched batch ended with, and the output it was given
// ("" when it never got one).
struct TWatchRowEnd {
  TWatchOutcome Outcome = TWatchOutcome::Abort;
  std::string Output;
};

// Runs inputs as one batch whose rows are numbered from firstRow; taken are
// outputs of earlier rows that no input may be written to. One end per
// input, in order.
using TWatchBatch = std::function<std::vector<TWatchRowEnd>(const std::vector<TBatchInput>& inputs, int firstRow,
                                                            const std::vector<std::filesystem::path>& taken)>;

// The record of a watched file: its size and modification time when it was
// taken, and how it ended.
struct TWatchRecord {
  bool Done = false;  // false: failed
  std::uintmax_t Size = 0;
  std::int64_t ModifiedNs = 0;
  std::string Output;
};

// The state file: one line per file, "done|fail <TAB> size <TAB> mtime-ns
// <TAB> output <TAB> path relative to DIR", with "\", tab and line breaks
// escaped. Lines that cannot be read are dropped.
class TWatchState {
 public:
  explicit TWatchState(std::filesystem::path file) : file_(std::move(file)) {}

  void Load();
  // Writes the records of files that still exist under folder to a
  // temporary file beside the state file and renames it over the state.
  // "" on success, else the reason.
  std::string Save(const std::filesystem::path& folder);

  std::map<std::string, TWatchRecord>& Records() { return records_; }

 private:
  std::filesystem::path file_;
  std::map<std::string, TWatchRecord> records_;
};

// The settling time: VEXLUNE_WATCH_SETTLE_MS when it is a positive number,
// else 5 s.
std::chrono::milliseconds WatchSettleTime();

// Watches command.WatchFolder until stopAsked() is true, running each set
// of ready files through batch. 0 after a clean stop, 1 when the watch
// cannot run (another watch holds the output folder, the folder vanished).
int WatchFolder(const TBatchCommand& command, const TWatchBatch& batch, const std::function<bool()>& stopAsked);

}  // namespace vx
