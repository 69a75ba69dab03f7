/*
 * Checks the codec library service against real test clips. The libraries are loaded once from the
 * executable's folder. Probing then fills media details, and their row cells give size, frame rate
 * and duration. Unreadable files, and tasks added without a task runner, fail and leave an error
 * text.
 */
#include <QCoreApplication>
#include <QtTest>

#include "AppTests.h"
#include "TestMedia.h"
#include "app/CodecLibraryService.h"
#include "app/RowCells.h"

using namespace vx;
using vx::test::TestClip;
using vx::test::TestClipPath;

void CodecLibraryServiceTest::initTestCase() {
  QVERIFY(Service.LoadLibraries(QCoreApplication::applicationDirPath().toStdString(), 1));
}

void CodecLibraryServiceTest::probedRowCells() {
  const struct {
    TestClip clip;
    const char* size;
    const char* rate;
    const char* duration;
  } cases[] = {
      {TestClip::VideoAvi, "320x240", "25", "00:00:02"},
      {TestClip::MonoAvi, "160x120", "25", "00:00:02"},
      {TestClip::AudioMp3, " ", " ", "00:00:02"},
  };
  for (const auto& c : cases) {
    const std::string path = TestClipPath(c.clip);
    TMediaDetails details;
    QVERIFY2(Service.ProbeFile(path, details), path.c_str());
    const TDetailCells cells = DetailCells(details);
    QCOMPARE(cells.VideoSize, std::string(c.size));
    QCOMPARE(cells.FrameRate, std::string(c.rate));
    QCOMPARE(cells.Duration, std::string(c.duration));
  }
}

void CodecLibraryServiceTest::unreadableFileAndTasks() {
  TMediaDetails details;
  QVERIFY(!Service.ProbeFile(TestClipPath(TestClip::NotMedia), details));
  QVERIFY(!Service.ProbeFile("/no/such/file.avi", details));
  QVERIFY(!Service.LastError().empty());
  // Without the task runner every task fails with a reason the row shows.
  TInputOptions options;
  // -1 is the failed task index, and LastError must then hold the reason that the row displays.
  QCOMPARE(Service.AddInputTask(TestClipPath(TestClip::VideoAvi), &options), -1);
  QVERIFY(!Service.LastError().empty());
}
