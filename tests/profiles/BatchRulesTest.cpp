#include "profiles/BatchRules.h"
#include "profiles/TemporaryNames.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <random>

namespace vx {
namespace {

namespace fs = std::filesystem;

std::vector<TBatchRow> Rows(std::string_view checks) {
  std::vector<TBatchRow> rows;
  for (const char c : checks) rows.push_back({"/in/clip.mpg", "640x480", c == 'x'});
  return rows;
}

struct WalkCase {
  std::string_view checks;  // 'x' checked, '.' unchecked
  int from;
  TRowStep want;
};

TEST(NextCheckedRow, WalksToTheNextCheckedRow) {
  const WalkCase cases[] = {
      {"x.x", -1, {0, false, true}},
      {"x.x", 0, {2, true, true}},
      {"x..", 0, {2, true, false}},  // the batch ends without a task
      {"...", -1, {2, true, false}},
      {"x", -1, {0, true, true}},
      {".x.", -1, {1, false, true}},
      // Rows removed while the batch ran: no row left after the previous.
      {"", -1, {-1, true, false}},
      {"xx", 1, {-1, true, false}},
      {"xx", 5, {-1, true, false}},
  };
  for (const WalkCase& c : cases) {
    SCOPED_TRACE(std::string(c.checks) + " from " + std::to_string(c.from));
    const auto rows = Rows(c.checks);
    const TRowStep step = NextCheckedRow(rows, c.from);
    EXPECT_EQ(step.CurrentRow, c.want.CurrentRow);
    EXPECT_EQ(step.LastRow, c.want.LastRow);
    EXPECT_EQ(step.Convert, c.want.Convert);
  }
}

class OutputPathTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::random_device random;
    folder_ =
        fs::temp_directory_path() / ("vexlune-profiles-" + std::to_string(random()) + "-" + std::to_string(random()));
    fs::create_directories(folder_ / "out");
    fs::create_directories(folder_ / "in");
  }
  void TearDown() override { fs::remove_all(folder_); }

  fs::path Touch(const fs::path& relative) {
    const fs::path path = folder_ / relative;
    std::ofstream(path) << "data";
    return path;
  }

  fs::path folder_;
};

TEST_F(OutputPathTest, KeepsExistingFilesByNumbering) {
  const fs::path input = Touch("in/clip.mpg");
  const fs::path out = folder_ / "out";
  EXPECT_EQ(OutputPath(input, out, ".avi", omKeepExisting), out / "clip.avi");
  Touch("out/clip.avi");
  Touch("out/clip-1.avi");
  EXPECT_EQ(OutputPath(input, out, ".avi", omKeepExisting), out / "clip-2.avi");
  // A dangling link is a taken name too: writing through it would leave the folder.
  fs::create_symlink(folder_ / "nowhere.avi", out / "clip-2.avi");
  EXPECT_EQ(OutputPath(input, out, ".avi", omKeepExisting), out / "clip-3.avi");
  // Only the last extension is replaced.
  EXPECT_EQ(OutputPath(folder_ / "in/my.clip.mpg", out, ".mp3", omKeepExisting), out / "my.clip.mp3");
}

TEST_F(OutputPathTest, NamesBeingWrittenUnderATemporaryNameAreTaken) {
  const fs::path input = Touch("in/clip.mpg");
  const fs::path out = folder_ / "out";
  // Another batch writes clip.avi, then clip-1.avi; neither is there yet.
  // Both writers run (this process and its parent).
  Touch("out/.clip.vexlune-" + std::to_string(::getpid()) + ".avi");
  Touch("out/.clip-1.vexlune-" + std::to_string(::getppid()) + ".avi");
  EXPECT_EQ(OutputPath(input, out, ".avi", omKeepExisting), out / "clip-2.avi");
  // Another extension, or a name that only looks alike, takes nothing.
  EXPECT_EQ(OutputPath(input, out, ".mp4", omKeepExisting), out / "clip.mp4");
  Touch("out/.clip.vexlune-x.mp3");
  EXPECT_EQ(OutputPath(input, out, ".mp3", omKeepExisting), out / "clip.mp3");

  EXPECT_EQ(TemporaryOutputPath(out / "my.clip.mp4", 12), out / ".my.clip.vexlune-12.mp4");
  const auto parsed = ParseTemporaryName(".my.clip.vexlune-12.mp4");
  ASSERT_TRUE(parsed);
  EXPECT_EQ(parsed->FinalName, "my.clip.mp4");
  EXPECT_EQ(parsed->Pid, 12);
  EXPECT_FALSE(ParseTemporaryName("my.clip.vexlune-12.mp4"));
  EXPECT_FALSE(ParseTemporaryName(".clip.vexlune-.mp4"));
}

// The id of a process that has ended and been reaped.
long EndedProcess() {
  const pid_t child = ::fork();
  if (child == 0) ::_exit(0);
  ::waitpid(child, nullptr, 0);
  return child;
}

TEST_F(OutputPathTest, TemporariesOfEndedProcessesAreRemovedBeforeNaming) {
  // A conversion killed while writing clip.mp4 left its hidden temporary:
  // the next output is clip.mp4 all the same, in both modes, and the
  // leftover is gone. A live writer's temporary stays and keeps its name.
  const fs::path input = Touch("in/clip.mpg");
  const fs::path out = folder_ / "out";
  const std::string ended = std::to_string(EndedProcess());
  const std::string live = std::to_string(::getppid());
  for (const TOverwriteMode mode : {omKeepExisting, omOverwrite}) {
    SCOPED_TRACE(mode);
    const fs::path stale = Touch("out/.clip.vexlune-" + ended + ".mp4");
    const fs::path staleOther = Touch("out/.song.vexlune-" + ended + ".mp3");
    const fs::path writing = Touch("out/.clip.vexlune-" + live + ".avi");
    EXPECT_FALSE(TemporaryOutputExists(out / "clip.mp4"));
    EXPECT_TRUE(TemporaryOutputExists(out / "clip.avi"));
    EXPECT_EQ(OutputPath(input, out, ".mp4", mode), out / "clip.mp4");
    EXPECT_FALSE(fs::exists(stale));
    EXPECT_FALSE(fs::exists(staleOther));
    EXPECT_TRUE(fs::exists(writing));
    if (mode == omKeepExisting) {
      EXPECT_EQ(OutputPath(input, out, ".avi", mode), out / "clip-1.avi");
    }
    fs::remove(writing);
  }
  // A folder of that shape is nobody's output: left alone.
  fs::create_directories(out / (".clip.vexlune-" + ended + ".mkv"));
  EXPECT_EQ(RemoveStaleTemporaries(out), 0);
  EXPECT_TRUE(fs::is_directory(out / (".clip.vexlune-" + ended + ".mkv")));
}

TEST_F(OutputPathTest, OverwriteReplacesAnyFileButTheInput) {
  const fs::path input = Touch("in/clip.mpg");
  const fs::path out = folder_ / "out";
  Touch("out/clip.avi");
  EXPECT_EQ(OutputPath(input, out, ".avi", omOverwrite), out / "clip.avi");

  // Same folder, same extension: the input would be truncated while read.
  const fs::path same = Touch("out/movie.avi");
  EXPECT_EQ(OutputPath(same, out, ".avi", omOverwrite), out / "movie-1.avi");
  Touch("out/movie-1.avi");
  EXPECT_EQ(OutputPath(same, out, ".avi", omOverwrite), out / "movie-2.avi");
  // Also when the folder is spelled differently or reached through a link.
  EXPECT_EQ(OutputPath(same, folder_ / "in" / ".." / "out", ".avi", omOverwrite).filename(), "movie-2.avi");
  fs::create_directory_symlink(out, folder_ / "linked");
  EXPECT_EQ(OutputPath(same, folder_ / "linked", ".avi", omOverwrite), folder_ / "linked" / "movie-2.avi");
  // A different extension is a different file.
  EXPECT_EQ(OutputPath(same, out, ".mp4", omOverwrite), out / "movie.mp4");
}

TEST_F(OutputPathTest, NamesClaimedByRowsRunningAlongsideAreTaken) {
  const fs::path out = folder_ / "out";
  const fs::path a = Touch("in/clip.mpg");
  const fs::path b = folder_ / "elsewhere" / "clip.mov";  // same name, another folder
  std::vector<fs::path> claimed = {OutputPath(a, out, ".avi", omKeepExisting)};
  EXPECT_EQ(claimed.back(), out / "clip.avi");
  // Neither file exists yet; the second row must still not share the first's.
  claimed.push_back(OutputPath(b, out, ".avi", omKeepExisting, claimed));
  EXPECT_EQ(claimed.back(), out / "clip-1.avi");
  EXPECT_EQ(OutputPath(b, out, ".avi", omKeepExisting, claimed), out / "clip-2.avi");
  // Overwrite replaces files from before the batch, never a running sibling's.
  EXPECT_EQ(OutputPath(b, out, ".avi", omOverwrite, claimed), out / "clip-2.avi");
  Touch("out/clip.mp4");
  EXPECT_EQ(OutputPath(b, out, ".mp4", omOverwrite, claimed), out / "clip.mp4");
}

TEST(BatchRules, VideoSizeCellAndVolumeSteps) {
  EXPECT_EQ(VideoSizeCell(true, 640, 360), "640x360");
  EXPECT_EQ(VideoSizeCell(false, 640, 360), " ");
  const struct {
    int position;
    std::string_view text;
    int volume;
  } cases[] = {{0, "200%", 600},
               {VolumeStartPosition, "100%", 255},
               {10, "0%", 1},
               {-1, "", 255},
               {VolumePositionCount, "", 255}};
  for (const auto& c : cases) {
    EXPECT_EQ(VolumeStep(c.position).Text, c.text) << c.position;
    EXPECT_EQ(VolumeStep(c.position).Volume, c.volume) << c.position;
  }
}

TEST(BatchRules, OutputExtensionAndInputPath) {
  EXPECT_EQ(OutputExtension("AVI"), ".avi");
  EXPECT_EQ(OutputExtension("3G2"), ".3g2");
  EXPECT_EQ(RowInputPath({"  /in/clip one.mpg \t", "", true}), "/in/clip one.mpg");
}

TEST(BatchRules, AspectRatioFromTheVideoSizeCell) {
  const std::pair<std::string_view, std::string_view> cells[] = {
      {"640x480", "1.3333"}, {"720x576", "1.25"}, {"1920x1080", "1.7778"}, {" 720x576 ", "1.25"},
      {"", "1.3333"},        {" ", "1.3333"},     {"Error", "1.3333"},     {"720x0", "1.3333"},
      {"x480", "1.3333"},    {"0x480", "1.3333"}, {"352x288", "1.2222"},
  };
  for (const auto& [cell, aspect] : cells) {
    EXPECT_EQ(AspectRatioText(acOriginal, cell), aspect) << '"' << cell << '"';
  }
  EXPECT_EQ(AspectRatioText(acStandard, "720x576"), "4:3");
  EXPECT_EQ(AspectRatioText(acWide, "720x576"), "16:9");
  // The shape as shown wins over the cell's when the probe knows it: DV
  // PAL's 720x576 of 16:15 pixels is 4:3, an anamorphic one 16:9.
  EXPECT_EQ(AspectRatioText(acOriginal, "720x576", 4.0 / 3.0), "1.3333");
  EXPECT_EQ(AspectRatioText(acOriginal, "720x576", 16.0 / 9.0), "1.7778");
  EXPECT_EQ(AspectRatioText(acOriginal, "720x576", 0), "1.25");
  EXPECT_EQ(AspectRatioText(acOriginal, "720x576", -1), "1.25");
  EXPECT_EQ(AspectRatioText(acWide, "720x576", 4.0 / 3.0), "16:9");
  // The aspect list's index: none chosen (-1) keeps the source's shape.
  EXPECT_EQ(AspectChoiceAt(-1), acOriginal);
  EXPECT_EQ(AspectChoiceAt(1), acStandard);
  EXPECT_EQ(AspectChoiceAt(2), acWide);
  EXPECT_EQ(AspectChoiceAt(3), acOriginal);
}

TEST(BatchRules, RowOutputOptionsAddVolumeAspectAndLetterBox) {
  TSettingLists lists;
  FillProfileLists(opAvi, lists);
  TBatchChoices choices{std::string(ProfileText(opAvi)), ListTexts(lists), "AVI", 200, acOriginal, vzNone};
  const TBatchRow row{"/in/clip.mpg", "720x576", true};
  TOutputOptions options = RowOutputOptions(choices, row);
  EXPECT_EQ(options.VideoCodec, "mpeg4");
  EXPECT_EQ(options.AudioVolume, 200);
  EXPECT_EQ(options.AspectRatio, "1.25");
  EXPECT_EQ(options.PadTop, -1);
  EXPECT_TRUE(options.KeepDates);
  EXPECT_TRUE(options.AutoDeinterlace);
  EXPECT_TRUE(options.KeepMetadata);

  // 16:15 pixels: kept as they are in AVI's MPEG-4, made square in FLV's
  // Flash video, which cannot say their shape; a chosen size stays.
  const TBatchRow pal{"/in/dv.avi", "720x576", true, 4.0 / 3.0};
  EXPECT_EQ(RowOutputOptions(choices, pal).FrameSize, "");
  EXPECT_EQ(RowOutputOptions(choices, pal).AspectRatio, "1.3333");
  TSettingLists flvLists;
  FillProfileLists(opFlv, flvLists);
  TBatchChoices flv{std::string(ProfileText(opFlv)), ListTexts(flvLists), "FLV", 255, acOriginal, vzNone};
  EXPECT_EQ(RowOutputOptions(flv, pal).FrameSize, "768x576");
  EXPECT_EQ(RowOutputOptions(flv, row).FrameSize, "");  // square pixels already
  flv.Lists.VideoSize = "320 x 240 (VGA)";
  EXPECT_EQ(RowOutputOptions(flv, pal).FrameSize, "320x240");
  EXPECT_TRUE(HoldsPixelShape("flv", "MP4"));
  EXPECT_FALSE(HoldsPixelShape("wmv2", "WMV"));

  // The additional options' switches reach the row.
  TBatchChoices off = choices;
  off.KeepDates = off.AutoDeinterlace = false;
  options = RowOutputOptions(off, row);
  EXPECT_FALSE(options.KeepDates);
  EXPECT_FALSE(options.AutoDeinterlace);

  // "Original Video Size": the letterbox has nothing to fit into.
  choices.Zoom = vzLetterBox;
  options = RowOutputOptions(choices, row);
  EXPECT_EQ(options.FrameSize, "");
  EXPECT_EQ(options.PadLeft, -1);
  EXPECT_EQ(options.AspectRatio, "1.25");

  // iPhone's fixed 480 x 320 frame holding a 4:3 source.
  FillProfileLists(opIPhone, lists);
  choices.CatalogueText = ProfileText(opIPhone);
  choices.Lists = ListTexts(lists);
  choices.CurrentExtension = "MP4";
  const TBatchRow standard{"/in/clip.mpg", "640x480", true};
  options = RowOutputOptions(choices, standard);
  EXPECT_EQ(options.FrameSize, "426x320");
  EXPECT_EQ(options.PadLeft + options.PadRight, 54);
  EXPECT_EQ(options.PadTop, 0);
  EXPECT_EQ(options.AspectRatio, "1.5");
  // DV PAL's 720x576 shown at 4:3 fits the same bars as a 640x480 source.
  const TOutputOptions palBoxed = RowOutputOptions(choices, pal);
  EXPECT_EQ(palBoxed.FrameSize, options.FrameSize);
  EXPECT_EQ(palBoxed.PadLeft, options.PadLeft);

  choices.Aspect = acWide;
  options = RowOutputOptions(choices, standard);
  EXPECT_EQ(options.FrameSize, "360x320");
  EXPECT_EQ(options.PadLeft, 60);
  EXPECT_EQ(options.AspectRatio, "16:9");

  // A row whose size could not be read is converted without bars.
  options = RowOutputOptions(choices, {"/in/clip.mpg", " ", true});
  EXPECT_EQ(options.FrameSize, "480x320");
  EXPECT_EQ(options.PadLeft, -1);

  // No profile (a separator): only the row's own additions are set.
  choices.CatalogueText = "              -----------------------------------------";
  options = RowOutputOptions(choices, standard);
  EXPECT_EQ(options.VideoCodec, "");
  EXPECT_EQ(options.AudioVolume, 200);
}

}  // namespace
}  // namespace vx
