// Folders as batch inputs: which files under a folder are media files, where
// the output of a file from an added folder goes when the folder structure
// is kept, and the output names of a whole batch, which never coincide.
// Plain C++ over std::filesystem; the window and the batch tool call these
// on the thread that runs the scan or the batch.
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <set>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "profiles/BatchRules.h"

namespace vx {

// True when the name ends with an extension of the open dialog's groups of
// media files (case does not matter). The probe has the last word: a file
// it cannot read becomes a row that says why, as an added file does.
bool IsMediaFileName(std::string_view fileName);

// True for names a folder scan leaves out: hidden files and folders (a
// leading "."), which include the temporary outputs of running conversions.
bool IsHiddenName(std::string_view fileName);

struct TFolderScan {
  std::vector<std::filesystem::path> Files;  // sorted by path
  int Unreadable = 0;                        // folders that could not be listed
  bool Stopped = false;                      // the stop token ended the scan early
};

// Every media file under root, its subfolders included. Hidden files and
// folders are left out, and so are the folders in skip with everything under
// them (an output folder inside root: the outputs are not inputs). Links to
// folders are followed, but a folder already seen (a link back to a parent,
// two links to one folder) is listed once. Folders that cannot be read are
// counted and passed over. found, when given, is called with the number of
// files found so far, at most every 256 entries; stop ends the scan with
// what was found until then.
TFolderScan ScanMediaFolder(const std::filesystem::path& root, std::span<const std::filesystem::path> skip = {},
                            std::stop_token stop = {}, const std::function<void(std::size_t)>& found = {});

// The folder of input relative to root: "" for a file directly in root,
// "a/b" for root/a/b/clip.avi. Empty too when root is empty or input does
// not lie under root (a file added on its own). Compared as absolute,
// lexically normal paths; links are not resolved, so a file reached through
// a link inside root keeps the place it was found at.
std::filesystem::path RelativeSubfolder(const std::filesystem::path& input, const std::filesystem::path& root);

// The folder an input's output goes to: outputFolder itself, or with mirror
// outputFolder followed by the input's subfolder under root.
std::filesystem::path OutputFolderFor(const std::filesystem::path& outputFolder, const std::filesystem::path& input,
                                      const std::filesystem::path& root, bool mirror);

// True when path lies strictly inside folder (a subfolder at any depth),
// with links resolved: an output folder inside an added folder is left out
// of the scan, an output folder that is the added folder itself is not.
bool LiesInside(const std::filesystem::path& path, const std::filesystem::path& folder);

// Creates folder and its missing parents. "" on success (or when it is
// there), else a reason for a person.
std::string CreateOutputFolder(const std::filesystem::path& folder);

// The outputs of one batch. Each name handed out counts as taken for the
// rest of the batch, whatever the overwrite choice and whether its file was
// written: two inputs that would get one name (a.mp4 and a.mkv, or two
// clip.avi of different folders in one output folder) get "a.mp4" and
// "a-1.mp4" instead of writing one file twice. Existing files count as the
// overwrite choice says (see OutputPath); with omOverwrite that holds for
// the numbered names given for such a collision too, so a second run of
// the batch gives the same names.
class TBatchOutputNames {
 public:
  // Creates the folder when needed; throws std::runtime_error with a reason
  // for a person when it cannot be created. alsoTaken: further names that
  // must not be used (outputs of an earlier run that are still wanted).
  std::filesystem::path Claim(const std::filesystem::path& input, const std::filesystem::path& folder,
                              std::string_view extension, TOverwriteMode mode,
                              std::span<const std::filesystem::path> alsoTaken = {});

  // The batch's inputs: no output is written over one of them (a.mkv must
  // not become a.mp4 while a.mp4 is an input of the batch, overwrite or not).
  void ReserveInputs(std::span<const std::filesystem::path> inputs);

  std::span<const std::filesystem::path> Claimed() const { return claimed_; }
  void Clear() {
    claimed_.clear();
    keys_.clear();
    reserved_.clear();
  }

 private:
  std::vector<std::filesystem::path> claimed_;
  std::set<std::string> keys_;      // claimed_, spelled out for a quick lookup
  std::set<std::string> reserved_;  // the inputs, spelled out
};

}  // namespace vx
