// The component's properties and the building of its task list.
#include <gtest/gtest.h>

#include <stdexcept>

#include "ConverterTestSupport.h"
#include "binding/CodecLibraries.h"

namespace vx {
namespace {

using test::TestClip;
using test::TestClipPath;

// Fixture: each test gets a converter whose libraries are already loaded; ASSERT in SetUp stops
// the test before its body runs if loading fails, and prints LastError as the reason.
class ConverterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::LoadLibraries();
    ASSERT_TRUE(converter.LoadLibraries("", 1)) << converter.LastError();
  }
  TConverter converter;
};

TEST_F(ConverterTest, PropertiesStartAtTheirDefaults) {
  // A separate converter that never loaded libraries, so these values come from construction
  // alone.
  TConverter fresh;
  EXPECT_EQ(fresh.LogLevel(), llInfo);
  EXPECT_EQ(fresh.ProgressInterval(), 500);
  EXPECT_EQ(fresh.ThreadPriority(), TThreadPriority::tpNormal);
  EXPECT_EQ(TConverter::Version(), "2.0b");
  EXPECT_EQ(fresh.TaskCount(), 0);
  EXPECT_EQ(fresh.LastError(), "");
}

TEST_F(ConverterTest, ProgressIntervalHasAFloorOfOneHundred) {
  // Given values below 100 (50 and -1) are stored as 100, while 100 and above are kept as given,
  // e.g. 101 stays 101. On a failure the given value is printed to name the row.
  for (auto [given, stored] : {std::pair{50, 100}, {100, 100}, {101, 101}, {-1, 100}, {2000, 2000}}) {
    converter.SetProgressInterval(given);
    EXPECT_EQ(converter.ProgressInterval(), stored) << given;
  }
}

TEST_F(ConverterTest, LogLevelSetsTheLibrariesLevel) {
  // Each level must reach the process-wide LibraryLogLevel atomic as LogLevelNumber maps it. The
  // loop ends on llInfo, the default checked above.
  for (TLogLevel level : {llQuiet, llError, llDebug, llAll, llInfo}) {
    converter.SetLogLevel(level);
    EXPECT_EQ(LibraryLogLevel.load(), LogLevelNumber(level));
  }
}

TEST_F(ConverterTest, AddInputTaskFillsAnEmptyFileNameAndCopiesTheRecord) {
  const std::string clip = TestClipPath(TestClip::VideoAvi);
  TInputOptions blank;
  blank.ProgramID = 3;
  // With FileName empty, AddInputTask writes the clip's path back into the caller's record. The
  // task holds its own copy, which keeps other fields such as ProgramID. The first task gets index
  // 0.
  ASSERT_EQ(converter.AddInputTask(clip, &blank), 0) << converter.LastError();
  EXPECT_EQ(blank.FileName, clip);
  EXPECT_EQ(converter.Tasks(0).InputOptions.FileName, clip);
  EXPECT_EQ(converter.Tasks(0).InputOptions.ProgramID, 3);

  TInputOptions named;
  named.FileName = "shown elsewhere";
  // A non-empty FileName is kept as given in both the caller's record and the task's copy, even
  // though the clip opened is a different path; the task still counts one input file.
  ASSERT_EQ(converter.AddInputTask(clip, &named), 1) << converter.LastError();
  EXPECT_EQ(named.FileName, "shown elsewhere");
  EXPECT_EQ(converter.Tasks(1).InputOptions.FileName, "shown elsewhere");
  EXPECT_EQ(converter.Tasks(1).InputFileCount(), 1);

  // Null options still add a task, and its FileName stays empty, so the path is filled in only
  // when a record is passed.
  ASSERT_EQ(converter.AddInputTask(clip, nullptr), 2);
  EXPECT_EQ(converter.Tasks(2).InputOptions.FileName, "");
  // Indices follow the order of adding (0, 1, 2) and match each task's TaskIndex; ThreadID stays 0
  // because nothing has started.
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(converter.Tasks(i).TaskIndex, i);
    EXPECT_EQ(converter.Tasks(i).ThreadID, 0u);
  }
}

TEST_F(ConverterTest, AddInputTaskFailureLeavesNoTaskAndSetsLastError) {
  // A good task first, so each failure can be shown to leave the count at one.
  ASSERT_EQ(converter.AddInputTask(TestClipPath(TestClip::VideoAvi), nullptr), 0);
  struct Case {
    std::string file;
    TInputOptions options;
    std::string error;  // empty: any non-empty text
  };
  TInputOptions badFormat;
  badFormat.ForceFormat = "nosuchformat";
  TInputOptions badOption;
  badOption.ExtOptions = "pass=3";
  // A missing file and a file that is not media accept any error text; an unknown forced format
  // and an ExtOptions line the library rejects must give these exact messages.
  const Case cases[] = {
      {test::TestOutputDir() + "/converter-missing.avi", {}, ""},
      {TestClipPath(TestClip::NotMedia), {}, ""},
      {TestClipPath(TestClip::VideoAvi), badFormat, "Unknown input format: nosuchformat"},
      {TestClipPath(TestClip::VideoAvi), badOption, "pass number can be only 1 or 2"},
  };
  // Taken by value because AddInputTask needs a non-const pointer to the options, and cases is
  // const.
  for (Case c : cases) {
    converter.ClearTasks();  // empties LastError
    ASSERT_EQ(converter.AddInputTask(TestClipPath(TestClip::VideoAvi), nullptr), 0);
    EXPECT_EQ(converter.LastError(), "");
    // A failed add returns -1 and leaves no partial task behind.
    EXPECT_EQ(converter.AddInputTask(c.file, &c.options), -1) << c.file;
    EXPECT_EQ(converter.TaskCount(), 1);
    if (c.error.empty())
      EXPECT_FALSE(converter.LastError().empty());
    else
      EXPECT_EQ(converter.LastError(), c.error);
  }
}

TEST_F(ConverterTest, DeleteTaskRenumbersTheTasksAfterIt) {
  for (const char* name : {"a", "b", "c"}) {
    TInputOptions options;
    options.FileName = name;
    // Each task's FileName is set to a distinct name so the order left after deleting can be read.
    ASSERT_GE(converter.AddInputTask(TestClipPath(TestClip::VideoAvi), &options), 0);
  }
  // Deleting index 0 shifts b and c down, and their TaskIndex is renumbered to 0 and 1.
  converter.DeleteTask(0);
  ASSERT_EQ(converter.TaskCount(), 2);
  EXPECT_EQ(converter.Tasks(0).InputOptions.FileName, "b");
  EXPECT_EQ(converter.Tasks(0).TaskIndex, 0);
  EXPECT_EQ(converter.Tasks(1).InputOptions.FileName, "c");
  EXPECT_EQ(converter.Tasks(1).TaskIndex, 1);
  // Index 2 is now past the end. Both DeleteTask and SetTaskOutput throw std::out_of_range for a
  // bad index and leave the count unchanged.
  EXPECT_THROW(converter.DeleteTask(2), std::out_of_range);
  EXPECT_THROW(converter.SetTaskOutput(-1, "x.avi", nullptr), std::out_of_range);
  EXPECT_EQ(converter.TaskCount(), 2);
}

TEST_F(ConverterTest, OutputHooksConnectExactlyOneWay) {
  struct Case {
    bool custom, before;
    bool expectCustom, expectBefore;
    std::size_t ranges;
  };
  // Rows are: the custom and before flags given, which hook is expected to be connected, and how
  // many ranges are kept. CustomHook wins when both flags are set. Ranges survive only in the row
  // with no hook.
  const Case cases[] = {
      {true, true, true, false, 0},
      {false, true, false, true, 0},
      {true, false, true, false, 0},
      {false, false, false, false, 2},
  };
  // -2 differs from every task index and from -1, so an unset value is clear.
  std::int32_t beforeIndex = -2;
  std::int32_t customIndex = -2;
  converter.SetOnBeforeHook([&](std::int32_t index, std::int64_t pts, THookAction& action) {
    beforeIndex = index;
    // Turning pts 42 into haStop lets the call below check that the action comes back through the
    // reference.
    if (pts == 42) action = haStop;
  });
  converter.SetOnCustomHook([&](std::int32_t index, THookBitmap&, std::int32_t, std::int64_t, bool&, bool& stop) {
    customIndex = index;
    stop = true;
  });
  std::int32_t index = 0;
  for (const Case& c : cases) {
    ASSERT_EQ(converter.AddInputTask(TestClipPath(TestClip::VideoAvi), nullptr), index);
    TOutputOptions options;
    options.VideoCodec = "mpeg4";
    options.AudioCodec = "mp2";
    options.CustomHook = c.custom;
    options.BeforeHook = c.before;
    // The same string in every row: a plain range, a reversed range with spaces, and one whose
    // start is not a number.
    options.HookRanges = "1000-2000, 5000 - 4000, x-300";
    ASSERT_TRUE(converter.SetTaskOutput(index, test::ConverterOutputPath(std::to_string(index) + ".avi"), &options))
        << converter.LastError();
    TFFmpeg& task = converter.Tasks(index);
    EXPECT_EQ(static_cast<bool>(task.OnCustomHook), c.expectCustom) << index;
    EXPECT_EQ(static_cast<bool>(task.OnBeforeHook), c.expectBefore) << index;
    EXPECT_EQ(task.HookRanges().size(), c.ranges) << index;
    EXPECT_EQ(task.OutputOptions.FileName, test::ConverterOutputPath(std::to_string(index) + ".avi"));
    if (task.OnBeforeHook) {
      THookAction action = haContinue;
      // The task's hook takes no index; the converter's wrapper supplies the task's index, which
      // shows up in beforeIndex.
      task.OnBeforeHook(action, 42);
      EXPECT_EQ(beforeIndex, index);
      EXPECT_EQ(action, haStop);
    }
    if (task.OnCustomHook) {
      THookBitmap bitmap;
      bool update = true, stop = false;
      task.OnCustomHook(bitmap, 1, 0, update, stop);
      EXPECT_EQ(customIndex, index);
      EXPECT_TRUE(stop);
    }
    ++index;
  }
  // Traced for task 3: "1000-2000" becomes {1000000, 2000000}; "x-300" becomes {-1000, 300000};
  // the reversed "5000 - 4000" is dropped. The kept ranges are listed by start.
  EXPECT_EQ(converter.Tasks(3).HookRanges(), (std::vector<THookRange>{{-1000, 300000}, {1000000, 2000000}}));
}

TEST_F(ConverterTest, SetTaskOutputFailureKeepsTheTaskAndSetsLastError) {
  ASSERT_EQ(converter.AddInputTask(TestClipPath(TestClip::VideoAvi), nullptr), 0);
  TOutputOptions badTag;
  badTag.VideoTag = "xvi";
  // A three-character tag is rejected with this exact message.
  EXPECT_FALSE(converter.SetTaskOutput(0, test::ConverterOutputPath("tag.avi"), &badTag));
  EXPECT_EQ(converter.LastError(), "video tag parameter must be 4 chars");
  // The output path is written into the caller's record even though the call failed.
  EXPECT_EQ(badTag.FileName, test::ConverterOutputPath("tag.avi"));

  // A folder that does not exist fails for a different reason, which replaces LastError; the task
  // stays, with no output file.
  EXPECT_FALSE(converter.SetTaskOutput(0, test::TestOutputDir() + "/no/such/folder/out.avi", nullptr));
  EXPECT_FALSE(converter.LastError().empty());
  EXPECT_NE(converter.LastError(), "video tag parameter must be 4 chars");
  EXPECT_EQ(converter.TaskCount(), 1);
  EXPECT_EQ(converter.Tasks(0).OutputFileCount(), 0);
}

}  // namespace
}  // namespace vx
