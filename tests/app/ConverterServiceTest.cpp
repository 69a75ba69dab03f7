// The window over the real conversion component: files probed as they are
// added, and a whole batch that converts to files that open again.
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <QtTest>

#include "AppTestSupport.h"
#include "AppTests.h"
#include "TestMedia.h"
#include "app/ConverterService.h"
#include "app/MainWindow.h"
#include "app/RowCells.h"
#include "component/AVProbe.h"

using namespace vx;
using vx::test::TestClip;
using vx::test::TestClipPath;

void ConverterServiceTest::initTestCase() {
  QVERIFY(Service.LoadLibraries(QCoreApplication::applicationDirPath().toStdString(), 1));
}

// Stored settings are cleared before each test so that settings saved by one test cannot change
// the next.
void ConverterServiceTest::init() { test::ClearStoredSettings(); }

void ConverterServiceTest::probedRowCells() {
  const struct {
    TestClip clip;
    const char* size;
    const char* rate;
    const char* duration;
    const char* codecs;
  } cases[] = {
      {TestClip::VideoAvi, "320x240", "25", "00:00:02", "MPEG4 / MP2"},
      {TestClip::MonoAvi, "160x120", "25", "00:00:02", "MPEG4 / MP2"},
      {TestClip::AudioMp3, " ", " ", "00:00:02", "MP3"},
  };
  for (const auto& c : cases) {
    const std::string path = TestClipPath(c.clip);
    TMediaDetails details;
    QVERIFY2(Service.ProbeFile(path, details), path.c_str());
    const TDetailCells cells = DetailCells(details);
    QCOMPARE(cells.VideoSize, std::string(c.size));
    QCOMPARE(cells.FrameRate, std::string(c.rate));
    QCOMPARE(cells.Duration, std::string(c.duration));
    QCOMPARE(CodecsCellText(details), std::string(c.codecs));
  }
  // A phone's clip: the codecs that tell it apart from the others.
  const std::string phone = test::SharedMediaPath("mov-hevc-1920x1080-aac-iphone-rotated.mov");
  // The shared clip is optional, so the check is skipped, not failed, when its path is empty or
  // the file is absent.
  if (!phone.empty() && QFileInfo::exists(QString::fromStdString(phone))) {
    TMediaDetails details;
    QVERIFY(Service.ProbeFile(phone, details));
    QCOMPARE(CodecsCellText(details), std::string("HEVC / AAC"));
  }
  TMediaDetails details;
  QVERIFY(!Service.ProbeFile(TestClipPath(TestClip::NotMedia), details));
  QVERIFY(!Service.ProbeFile("/no/such/file.avi", details));
}

void ConverterServiceTest::wholeBatchConverts() {
  test::FakeDialogs dialogs;
  QTemporaryDir out;
  QVERIFY(out.isValid());
  auto form = CreateMainWindow(Service, dialogs);
  QVERIFY(form);
  form->show();
  // The output folder is set in the edit box before any conversion, so the outputs land in the
  // temporary directory that is removed afterwards.
  form->EditOutputFolder->setText(out.path());
  const QStringList files = {QString::fromStdString(TestClipPath(TestClip::VideoAvi)),
                             QString::fromStdString(TestClipPath(TestClip::AudioMp3)),
                             QString::fromStdString(TestClipPath(TestClip::MonoAvi))};
  form->AddFiles(files);
  // Files are added in the background, so the wait polls for up to 20 seconds until adding has
  // ended and all three rows exist.
  QTRY_VERIFY_WITH_TIMEOUT(!form->AddingFiles && form->ListView1->topLevelItemCount() == 3, 20000);
  // Unchecking the third row (MonoAvi) leaves two files in the batch, which the end message and
  // the folder count below rely on.
  form->ListView1->topLevelItem(2)->setCheckState(colFileName, Qt::Unchecked);

  form->ButtonConvertClick();
  // The batch counts as over once the dialogs have recorded the end message built from 2, 0, 0,
  // matching the two checked files; real conversion gets up to 120 seconds.
  QTRY_VERIFY_WITH_TIMEOUT(dialogs.Messages.contains(BatchEndText(2, 0, 0)), 120000);
  QVERIFY(!form->Converting);
  QCOMPARE(form->ListView1->topLevelItem(0)->text(colProgress), QStringLiteral("Done"));
  QCOMPARE(form->ListView1->topLevelItem(1)->text(colProgress), QStringLiteral("Done"));
  // The unchecked row must not read Done, which shows that it was left out of the batch.
  QVERIFY(form->ListView1->topLevelItem(2)->text(colProgress) != QStringLiteral("Done"));

  // The outputs open again as media with the streams their sources had.
  TAVProbe probe;
  const QDir folder(out.path());
  // The outputs are opened by the names the window gave them, and the video clip's output must
  // still hold one video stream and one audio stream.
  QVERIFY(probe.LoadFile(folder.filePath(QStringLiteral("clip-320x240-mpeg4-mp2.avi")).toStdString()));
  QCOMPARE(probe.VideoStreamCount(), 1);
  QCOMPARE(probe.AudioStreamCount(), 1);
  QVERIFY(probe.LoadFile(folder.filePath(QStringLiteral("audio-stereo.avi")).toStdString()));
  QCOMPARE(probe.AudioStreamCount(), 1);
  // Exactly two files in the folder shows that the unchecked clip wrote nothing.
  QCOMPARE(folder.entryList(QDir::Files).size(), 2);
  form->close();
}
