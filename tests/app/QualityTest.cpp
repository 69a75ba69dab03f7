// The window's quality measurement of Done rows, over the fake service
// with real files at the names it reports as written: the row is Done at
// once, its tooltip and log gain the result later, and the end message's
// details name the rows that lost visible quality.
#include <QCheckBox>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>
#include <filesystem>

#include "AppTestSupport.h"
#include "AppTests.h"
#include "TestMedia.h"
#include "app/AdditionalOptions.h"
#include "app/UserDialogs.h"

using namespace vx;
using namespace vx::test;

namespace {

// A 1 s 160x120 clip at path.
bool WriteQualityClip(const QString& path, TestClipSpec::Pattern pattern) {
  TestClipSpec spec;
  spec.seconds = 1;
  spec.width = 160;
  spec.height = 120;
  spec.audioCodec.clear();
  spec.pattern = pattern;
  spec.videoOptions = {{"b", "2000k"}};
  std::string error;
  const bool written = WriteTestClip(spec, path.toStdString(), error);
  if (!written) qWarning("%s", error.c_str());
  return written;
}

// Two rows converted one after the other, their outputs already in place:
// one the same as its source, the other a different picture.
struct QualityHarness : Harness {
  QTemporaryDir Sources, Out;
  QString Same, Different;
  bool Ready = false;
  QualityHarness() {
    Form->EditOutputFolder->setText(Out.path());
    // The outputs are named after the sources, not numbered past them.
    Form->Form4->CheckBoxOverwrite->setChecked(true);
    Same = Sources.filePath(QStringLiteral("same.avi"));
    Different = Sources.filePath(QStringLiteral("different.avi"));
    Ready = WriteQualityClip(Same, TestClipSpec::Pattern::MovingBars) &&
            WriteQualityClip(Different, TestClipSpec::Pattern::MovingBars) &&
            QFile::copy(Same, Out.filePath(QStringLiteral("same.avi"))) &&
            WriteQualityClip(Out.filePath(QStringLiteral("different.avi")), TestClipSpec::Pattern::Gradient);
    AddRows({Same, Different}, QStringLiteral("160x120"));
  }

  // Both rows end Done; the batch's end is handled.
  void ConvertBoth() {
    Form->ButtonConvertClick();
    Converter.Finish(0, false, "");
    DeliverPosted();
    QCOMPARE(Cell(0, colProgress), QStringLiteral("Done"));
    Tick();
    Converter.Finish(0, false, "");
    DeliverPosted();
    QCOMPARE(Cell(1, colProgress), QStringLiteral("Done"));
    Form->TimerConvertAgainTimer();
  }

  // Runs the event loop until the end message is shown (or 60 s passed).
  bool WaitForEndMessage() {
    QElapsedTimer clock;
    clock.start();
    while (Dialogs.Messages.isEmpty() && clock.elapsed() < 60000)
      QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return !Dialogs.Messages.isEmpty();
  }
};

}  // namespace

void QualityTest::init() { ClearStoredSettings(); }

void QualityTest::doneRowsGainTheirQualityAndLossesReachTheEndMessage() {
  QualityHarness h;
  QVERIFY(h.Ready);
  QVERIFY(h.Form->Form4->CheckBoxMeasureQuality->isChecked());
  h.ConvertBoth();
  QVERIFY(h.WaitForEndMessage());
  QCOMPARE(h.Form->QualityPending(), 0);
  // The message's own text stays; the details add the rows that lost.
  QCOMPARE(h.Dialogs.Messages, QStringList({BatchEndText(2, 0, 0)}));
  QCOMPARE(h.Dialogs.Details.size(), 1);
  const QStringList details = h.Dialogs.Details.first().split(QLatin1Char('\n'));
  QCOMPARE(details.size(), 2);
  QCOMPARE(details[0], QStringLiteral("1 file lost visible quality"));
  QVERIFY2(details[1].startsWith(h.Different + QStringLiteral(": SSIM 0.")), qPrintable(details[1]));

  QVERIFY2(h.Row(0)->toolTip(colProgress).startsWith(QStringLiteral("SSIM 1.000, PSNR 100.0 dB (")),
           qPrintable(h.Row(0)->toolTip(colProgress)));
  QVERIFY(h.Row(1)->toolTip(colProgress).startsWith(QStringLiteral("SSIM 0.")));
  const QStringList log = TForm1::RowLog(h.Row(0));
  QVERIFY(!log.isEmpty());
  QVERIFY2(log.last().startsWith(QStringLiteral("Quality against the source: SSIM 1.000")), qPrintable(log.last()));
}

void QualityTest::measuringCanBeTurnedOff() {
  QualityHarness h;
  QVERIFY(h.Ready);
  h.Form->Form4->CheckBoxMeasureQuality->setChecked(false);
  h.ConvertBoth();
  // Nothing to wait for: the message comes with the batch's end.
  QCOMPARE(h.Dialogs.Messages, QStringList({BatchEndText(2, 0, 0)}));
  QCOMPARE(h.Dialogs.Details, QStringList({QString()}));
  QCOMPARE(h.Form->QualityPending(), 0);
  QVERIFY(h.Row(0)->toolTip(colProgress).isEmpty());
  QVERIFY(h.Row(1)->toolTip(colProgress).isEmpty());
}
