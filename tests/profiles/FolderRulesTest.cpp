/*
 * Tests the path rules that place converted files: how an input's subfolder under an added root is
 * mirrored into the output folder, which names count as media or hidden, how a folder scan walks
 * the disk, and how a batch hands out output names. The pure path checks run on literal strings.
 * The disk tests use the FolderRulesDisk fixture, which makes a fresh temporary folder for each
 * test and removes it afterwards. Claim tests reserve the batch's inputs before claiming and then
 * claim in input order, so the numbering they expect depends on that order.
 */
#include "profiles/FolderRules.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <random>
#include <stdexcept>
#include <stop_token>
#include <tuple>

#include "profiles/TemporaryNames.h"

namespace vx {
namespace {

namespace fs = std::filesystem;

// One row of the subfolder table: an input file, the root it was added under, whether subfolders
// are mirrored, and the expected output folder.
struct SubfolderCase {
  const char* input;
  const char* root;
  bool mirror;
  const char* want;  // the output folder for the output folder "/out"
};

TEST(FolderRules, OutputFolderKeepsTheSubfolderUnderTheAddedFolder) {
  // Rows that stay at "/out" are the fallbacks: mirroring off, no root, an input outside the root
  // once "." and ".." are resolved, or a sibling such as "/media2" whose text merely starts with
  // the root's, so a plain string-prefix test would fail here.
  const SubfolderCase cases[] = {
      {"/media/a/b/clip.avi", "/media", true, "/out/a/b"},
      {"/media/a/b/clip.avi", "/media/", true, "/out/a/b"},  // a trailing "/" on the root
      {"/media/clip.avi", "/media", true, "/out"},           // directly in the root
      {"/media/a/./b/../c/clip.avi", "/media", true, "/out/a/c"},
      {"/media/a/b/clip.avi", "/media", false, "/out"},    // not mirrored
      {"/other/a/clip.avi", "/media", true, "/out"},       // not under the root: a file added on its own
      {"/media2/a/clip.avi", "/media", true, "/out"},      // a name that only begins like the root
      {"/media/../etc/clip.avi", "/media", true, "/out"},  // ".." leads out of the root
      {"/media/a/clip.avi", "", true, "/out"},             // no root
      {"/media/sp ace/ü/clip.avi", "/media", true, "/out/sp ace/ü"},
  };
  for (const SubfolderCase& c : cases) {
    // The trace names the failing row, since every row shares one EXPECT.
    SCOPED_TRACE(std::string(c.input) + " under " + c.root);
    EXPECT_EQ(OutputFolderFor("/out", c.input, c.root, c.mirror), fs::path(c.want));
  }
  // A path counts as inside only when it lies strictly below the folder: the folder itself (with
  // or without a trailing slash), a prefix-sharing sibling, the filesystem root, a path that
  // climbs out through "..", and an empty path all give false.
  const std::tuple<const char*, const char*, bool> inside[] = {
      {"/media/out", "/media", true},     {"/media/a/b/out", "/media", true},
      {"/media", "/media", false},        {"/media/", "/media", false},
      {"/media2", "/media", false},       {"/", "/media", false},
      {"/media/../out", "/media", false}, {"", "/media", false},
  };
  for (const auto& [path, folder, want] : inside) EXPECT_EQ(LiesInside(path, folder), want) << path;
  // A relative root and input meet through the working folder.
  EXPECT_EQ(RelativeSubfolder("media/a/clip.avi", fs::current_path() / "media"), fs::path("a"));
}

// Media names are judged by extension regardless of case; a bare "avi", a dotfile ".avi", a
// ".part" suffix and an image extension are rejected.
TEST(FolderRules, MediaAndHiddenNames) {
  const std::pair<const char*, bool> media[] = {
      {"clip.avi", true},   {"CLIP.MP4", true}, {"song.mp3", true}, {"phone.mov", true},      {"x.mkv", true},
      {"notes.txt", false}, {"avi", false},     {".avi", false},    {"clip.avi.part", false}, {"cover.jpg", false},
  };
  for (const auto& [name, want] : media) EXPECT_EQ(IsMediaFileName(name), want) << name;
  // Any dot-prefixed name is hidden whatever follows it; the empty name is not.
  EXPECT_TRUE(IsHiddenName(".clip.vexlune-12.mp4"));
  EXPECT_TRUE(IsHiddenName(".cache"));
  EXPECT_FALSE(IsHiddenName("clip.mp4"));
  EXPECT_FALSE(IsHiddenName(""));
}

// Each test gets its own folder under the system temp directory, named with a random number and
// the process id so that concurrent runs do not collide.
class FolderRulesDisk : public ::testing::Test {
 protected:
  void SetUp() override {
    std::random_device random;
    folder_ =
        fs::temp_directory_path() / ("vexlune-folders-" + std::to_string(random()) + "-" + std::to_string(::getpid()));
    fs::create_directories(folder_);
  }
  void TearDown() override {
    std::error_code error;
    // Access to "in/locked" is restored first, because a folder with no permissions would keep
    // remove_all from deleting its contents; the error_code overloads keep teardown from throwing
    // when that folder or the root does not exist.
    fs::permissions(folder_ / "in" / "locked", fs::perms::owner_all, error);
    fs::remove_all(folder_, error);
  }
  // Creates any missing parent folders under the fixture folder, writes one byte so that the file
  // exists, and returns its full path.
  fs::path Touch(const fs::path& relative) {
    const fs::path path = folder_ / relative;
    fs::create_directories(path.parent_path());
    std::ofstream(path) << "x";
    return path;
  }
  // Makes scan results relative to base, so the expectations do not depend on the random fixture
  // folder name.
  std::vector<std::string> Relative(const std::vector<fs::path>& paths, const fs::path& base) {
    std::vector<std::string> names;
    for (const fs::path& path : paths) names.push_back(path.lexically_relative(base).string());
    return names;
  }
  fs::path folder_;
};

TEST_F(FolderRulesDisk, ScanFindsMediaFilesAndLeavesOutHiddenOutputAndLooping) {
  const fs::path in = folder_ / "in";
  Touch("in/b.mp4");
  Touch("in/a.avi");
  Touch("in/notes.txt");
  Touch("in/sub/deeper/c.MKV");
  Touch("in/.hidden.mp4");
  Touch("in/.cache/d.mp4");
  // The name TemporaryOutputPath gives to an output still being written, placed in the scanned
  // folder; the scan must leave it out.
  Touch("in/" + TemporaryOutputPath("in/e.mp4", ::getpid()).filename().string());
  Touch("in/out/old.mp4");                                           // the output folder inside the added one
  Touch("elsewhere/linked.mp3");                                     // reached through a link only
  // "sub/loop" points back to "in" and would recurse forever if followed blindly, "again" is a
  // second name for "sub", and "link" leads outside the root and is followed; the dangling file
  // link has no target and is not reported.
  fs::create_directory_symlink("..", in / "sub" / "loop");           // back to a parent
  fs::create_directory_symlink(in / "sub", in / "again");            // a second way to one folder
  fs::create_directory_symlink(folder_ / "elsewhere", in / "link");  // a folder outside
  fs::create_symlink(in / "missing.mp4", in / "dangling.mp4");
  // Folders whose contents the scan leaves out, here the output folder nested inside the added
  // one.
  const fs::path skip[] = {in / "out"};

  std::size_t reported = 0;
  // The callback gets the running count of found files; keeping only its last value, that value
  // must match the four files found.
  const TFolderScan scan = ScanMediaFolder(in, skip, {}, [&](std::size_t count) { reported = count; });
  // "sub" is listed once, under whichever name was met first.
  std::vector<std::string> names = Relative(scan.Files, in);
  for (std::string& name : names)
    if (name.starts_with("again/")) name = "sub/" + name.substr(6);
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"a.avi", "b.mp4", "link/linked.mp3", "sub/deeper/c.MKV"}));
  EXPECT_EQ(reported, 4u);
  EXPECT_EQ(scan.Unreadable, 0);
  EXPECT_FALSE(scan.Stopped);

  // The root itself is the output folder: nothing to add.
  const fs::path self[] = {in};
  // Skipping the root itself leaves nothing to list.
  EXPECT_TRUE(ScanMediaFolder(in, self).Files.empty());
  // A missing root is one unreadable folder.
  EXPECT_EQ(ScanMediaFolder(folder_ / "nowhere").Unreadable, 1);
  // A stop asked for ends the scan at once.
  std::stop_source stop;
  stop.request_stop();
  EXPECT_TRUE(ScanMediaFolder(in, {}, stop.get_token()).Stopped);
}

TEST_F(FolderRulesDisk, ScanPassesOverFoldersItCannotRead) {
  // The superuser ignores permission bits, so the locked folder would be read and the expectation
  // of one unreadable folder would not hold.
  if (::geteuid() == 0) GTEST_SKIP() << "the superuser reads every folder";
  const fs::path in = folder_ / "in";
  Touch("in/a.avi");
  Touch("in/locked/b.avi");
  // With no permissions the folder cannot be listed: the scan counts it as one unreadable folder
  // and still returns the readable file beside it.
  fs::permissions(in / "locked", fs::perms::none);
  const TFolderScan scan = ScanMediaFolder(in);
  EXPECT_EQ(Relative(scan.Files, in), std::vector<std::string>{"a.avi"});
  EXPECT_EQ(scan.Unreadable, 1);
}

// One claim scenario: inputs created under the fixture folder, files already in "out", the
// overwrite mode, whether subfolders are mirrored, and the expected names in input order.
struct ClaimCase {
  const char* what;
  std::vector<const char*> inputs;    // relative to the test folder
  std::vector<const char*> existing;  // files already in the output folder
  TOverwriteMode mode;
  bool mirror;
  std::vector<const char*> want;  // outputs relative to "out"
};

TEST_F(FolderRulesDisk, NoTwoInputsOfABatchShareAnOutput) {
  // Numbering appends "-1", "-2" before the extension. Under omOverwrite an existing file is
  // reused once; under omKeepExisting it never is. An input sitting at the target path pushes
  // every output to a numbered name, and a repeated input still gets two names. For example, when
  // a.mp4 already exists and is kept, the inputs take a-1.mp4 and a-2.mp4.
  const ClaimCase cases[] = {
      {"same name, other extension, overwrite on",
       {"in/a.mp4", "in/a.mkv"},
       {},
       omOverwrite,
       false,
       {"a.mp4", "a-1.mp4"}},
      {"same name, other extension, overwrite off",
       {"in/a.mp4", "in/a.mkv"},
       {},
       omKeepExisting,
       false,
       {"a.mp4", "a-1.mp4"}},
      {"an existing file is replaced once, then numbered",
       {"in/a.mp4", "in/a.mkv"},
       {"a.mp4"},
       omOverwrite,
       false,
       {"a.mp4", "a-1.mp4"}},
      {"an existing file is kept", {"in/a.mp4", "in/a.mkv"}, {"a.mp4"}, omKeepExisting, false, {"a-1.mp4", "a-2.mp4"}},
      {"a second run with overwrite gives the same names",
       {"in/a.mp4", "in/a.mkv", "in/a.mov"},
       {"a.mp4", "a-1.mp4", "a-2.mp4"},
       omOverwrite,
       false,
       {"a.mp4", "a-1.mp4", "a-2.mp4"}},
      {"a second run without overwrite numbers on",
       {"in/a.mp4", "in/a.mkv"},
       {"a.mp4", "a-1.mp4"},
       omKeepExisting,
       false,
       {"a-2.mp4", "a-3.mp4"}},
      {"no output replaces an input of the batch",
       {"out/a.mp4", "in/a.mkv"},
       {},
       omOverwrite,
       false,
       {"a-1.mp4", "a-2.mp4"}},
      {"one name in two folders, flat", {"in/x/a.avi", "in/y/a.avi"}, {}, omOverwrite, false, {"a.mp4", "a-1.mp4"}},
      {"one name in two folders, mirrored",
       {"in/x/a.avi", "in/y/a.avi"},
       {},
       omOverwrite,
       true,
       {"x/a.mp4", "y/a.mp4"}},
      {"mirrored collision within a subfolder",
       {"in/x/a.avi", "in/x/a.mov", "in/a.avi"},
       {},
       omOverwrite,
       true,
       {"x/a.mp4", "x/a-1.mp4", "a.mp4"}},
      {"the same input twice", {"in/a.avi", "in/a.avi"}, {}, omOverwrite, false, {"a.mp4", "a-1.mp4"}},
  };
  for (const ClaimCase& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path out = folder_ / "out";
    // "out" is rebuilt for each row, so files placed in one row do not affect the next.
    fs::remove_all(out);
    fs::create_directories(out);
    for (const char* name : c.existing) std::ofstream(out / name) << "old";
    TBatchOutputNames names;
    std::vector<fs::path> inputs;
    for (const char* input : c.inputs) inputs.push_back(Touch(input));
    // Reserving happens before any Claim, so an input's own path can never be handed out as an
    // output in the same row.
    names.ReserveInputs(inputs);
    std::vector<std::string> got;
    for (const fs::path& path : inputs) {
      const fs::path folder = OutputFolderFor(out, path, folder_ / "in", c.mirror);
      got.push_back(names.Claim(path, folder, ".mp4", c.mode).lexically_relative(out).string());
    }
    EXPECT_EQ(got, std::vector<std::string>(c.want.begin(), c.want.end()));
    // Every claim adds one entry, including a repeated input.
    EXPECT_EQ(names.Claimed().size(), c.inputs.size());
  }
}

TEST_F(FolderRulesDisk, ClaimCreatesTheFolderOrSaysWhyNot) {
  const fs::path input = Touch("in/a.avi");
  TBatchOutputNames names;
  // Claim creates the missing folders on the way to the output path.
  EXPECT_EQ(names.Claim(input, folder_ / "out" / "new" / "deep", ".mp4", omKeepExisting),
            folder_ / "out" / "new" / "deep" / "a.mp4");
  EXPECT_TRUE(fs::is_directory(folder_ / "out" / "new" / "deep"));
  // A file where a folder should be.
  Touch("out/blocked");
  try {
    // "blocked" is a file, so the folder beneath it cannot be made; Claim must throw a
    // runtime_error whose message contains "could not be created".
    names.Claim(input, folder_ / "out" / "blocked" / "sub", ".mp4", omKeepExisting);
    ADD_FAILURE() << "a folder under a file was claimed";
  } catch (const std::runtime_error& error) {
    EXPECT_NE(std::string(error.what()).find("could not be created"), std::string::npos) << error.what();
  }
  // Names of an earlier run that are still wanted are taken, too.
  const fs::path kept[] = {folder_ / "out" / "b.mp4"};
  // b.mp4 does not exist on disk, but because it is listed as kept it counts as taken even under
  // omOverwrite, so the claim moves on to b-1.mp4.
  EXPECT_EQ(names.Claim(Touch("in/b.avi"), folder_ / "out", ".mp4", omOverwrite, kept), folder_ / "out" / "b-1.mp4");
  // Clear forgets every claim, so a.mp4 in that folder can be handed out again.
  names.Clear();
  EXPECT_TRUE(names.Claimed().empty());
  EXPECT_EQ(names.Claim(input, folder_ / "out" / "new" / "deep", ".mp4", omOverwrite),
            folder_ / "out" / "new" / "deep" / "a.mp4");
}

}  // namespace
}  // namespace vx
