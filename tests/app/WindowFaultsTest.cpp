// The window over the real conversion component, for the faults a user met:
// menus during a batch, a failed row's log, the open dialog's filter, the
// counts at the end of a batch and closing during a batch.
#include <sys/stat.h>
#include <QAction>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QPixmap>
#include <QScreen>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <QtTest>

#include "AppTestSupport.h"
#include "AppTests.h"
#include "TestMedia.h"
#include "app/AdditionalOptions.h"
#include "app/ConverterService.h"
#include "app/MainWindow.h"
#include "app/RowCells.h"
#include "component/AVProbe.h"

using namespace vx;
using vx::test::TestClip;
using vx::test::TestClipPath;

namespace {

QString Clip(TestClip clip) { return QString::fromStdString(TestClipPath(clip)); }

constexpr int BatchTimeout_ms = 120000;

// A shown window over the real component with an empty output folder.
struct RealWindow {
  test::FakeDialogs Dialogs;
  QTemporaryDir Out;
  std::unique_ptr<TForm1> Form;

  explicit RealWindow(TConverterService& service) {
    Form = CreateMainWindow(service, Dialogs);
    Form->show();
    Form->EditOutputFolder->setText(Out.path());
  }
  ~RealWindow() {
    if (Form) Form->close();
  }
  void Add(const QStringList& files) {
    Form->AddFiles(files);
    QTRY_VERIFY_WITH_TIMEOUT(!Form->AddingFiles, 20000);
  }
  bool WaitForBatchEnd() {
    // The end message waits for the measurements of the last rows.
    return QTest::qWaitFor([this] { return !Form->MenusLocked() && !Form->Converting && Form->QualityPending() == 0; },
                           BatchTimeout_ms);
  }
  QString Cell(int row, TListColumn column) const { return Form->ListView1->topLevelItem(row)->text(column); }
  QStringList Outputs() const { return QDir(Out.path()).entryList(QDir::Files); }
};

// With VEXLUNE_SHOT_DIR set (a run on a real X server, e.g. Xvfb), saves
// what the screen shows of the window there, for a look by eye.
void Snapshot(QWidget& window, const char* name, int settle_ms = 200) {
  const QString folder = qEnvironmentVariable("VEXLUNE_SHOT_DIR");
  if (folder.isEmpty()) return;
  QCoreApplication::processEvents();
  QTest::qWait(settle_ms);
  const QPixmap shot = window.screen()->grabWindow(window.winId());
  shot.save(QDir(folder).filePath(QString::fromLatin1(name) + QStringLiteral(".png")));
}

}  // namespace

void WindowFaultsTest::initTestCase() {
  QVERIFY(Service.LoadLibraries(QCoreApplication::applicationDirPath().toStdString(), 1));
}

void WindowFaultsTest::init() { test::ClearStoredSettings(); }

void WindowFaultsTest::menusCannotRestartBatch() {
  RealWindow w(Service);
  TForm1& form = *w.Form;
  w.Add({Clip(TestClip::VideoAvi)});
  form.ButtonConvertClick();
  QVERIFY(form.MenusLocked());
  for (QAction* action : {form.ActionGoConvert, form.ActionAddFile, form.ActionAddFolder, form.ActionAdditionalOptions,
                          form.ActionRemoveAll, form.ActionRemoveSelected})
    QVERIFY2(!action->isEnabled(), qPrintable(action->text()));
  QVERIFY(form.ActionExit->isEnabled());
  // Reached anyway (a shortcut, a stale menu): the running row goes on.
  w.Dialogs.FilesToOpen = {Clip(TestClip::AudioMp3)};
  form.ButtonConvertClick();
  form.ButtonAddFileClick();
  form.ButtonAddFolderClick();
  form.SetAdditionalOptionsClick();
  QCOMPARE(w.Dialogs.ModalDialogs, 0);
  QCOMPARE(w.Dialogs.FolderDialogs, 0);
  QCOMPARE(form.ListView1->topLevelItemCount(), 1);
  QVERIFY(w.WaitForBatchEnd());
  QCOMPARE(w.Cell(0, colProgress), QStringLiteral("Done"));
  // A restart would have stopped the first output and written a numbered one.
  QCOMPARE(w.Outputs().size(), 1);
  QVERIFY(form.ActionGoConvert->isEnabled());
  QVERIFY(form.ActionAddFile->isEnabled());
}

void WindowFaultsTest::failedRowLogSaysWhy() {
  RealWindow w(Service);
  TForm1& form = *w.Form;
  w.Add({Clip(TestClip::NotMedia)});
  form.ButtonConvertClick();
  QVERIFY(w.WaitForBatchEnd());
  QCOMPARE(w.Cell(0, colProgress), QStringLiteral("Fail"));
  const QString reason = form.ListView1->topLevelItem(0)->toolTip(colProgress);
  QVERIFY(!reason.isEmpty());
  form.ListView1->setCurrentItem(form.ListView1->topLevelItem(0));
  form.ShowLogClick();
  QVERIFY2(w.Dialogs.ShownText.startsWith(QStringLiteral("Fail: ") + reason), qPrintable(w.Dialogs.ShownText));
}

void WindowFaultsTest::anyChosenFileGetsARow() {
  const QStringList groups = OpenDialogFilter().split(QStringLiteral(";;"));
  QVERIFY(groups.first().startsWith(QStringLiteral("All Supported Files (")));
  QCOMPARE(groups.last(), QStringLiteral("All Files (*)"));

  RealWindow w(Service);
  TForm1& form = *w.Form;
  QTemporaryDir in;
  const QDir dir(in.path());
  const QString ogv = dir.filePath(QStringLiteral("clip.ogv"));  // not in the catalogue
  QVERIFY(QFile::copy(Clip(TestClip::VideoAvi), ogv));
  const QString fifo = dir.filePath(QStringLiteral("pipe.mp4"));
  QCOMPARE(::mkfifo(fifo.toLocal8Bit().constData(), 0600), 0);
  const struct {
    QString path;
    QString size;  // the Video Size cell, or the start of the Error reason
    bool error;
  } cases[] = {
      {ogv, QStringLiteral("320x240"), false},
      {Clip(TestClip::NotMedia), QString(), true},
      {fifo, QStringLiteral("not a regular file"), true},
      {dir.filePath(QStringLiteral("gone.flac")), QString(), true},
  };
  for (const auto& c : cases) w.Dialogs.FilesToOpen << c.path;
  form.ButtonAddFileClick();
  QCOMPARE(form.ListView1->topLevelItemCount(), int(std::size(cases)));
  for (int row = 0; row < int(std::size(cases)); ++row) {
    const auto& c = cases[row];
    QTreeWidgetItem* item = form.ListView1->topLevelItem(row);
    QCOMPARE(item->text(colFileName), c.path);
    if (!c.error) {
      QCOMPARE(item->text(colVideoSize), c.size);
      continue;
    }
    QCOMPARE(item->text(colProgress), QStringLiteral("Error"));
    QVERIFY2(!item->toolTip(colProgress).isEmpty(), qPrintable(c.path));
    QVERIFY(item->toolTip(colProgress).startsWith(c.size));
  }
}

void WindowFaultsTest::batchEndCountsRows() {
  RealWindow w(Service);
  TForm1& form = *w.Form;
  Snapshot(form, "window-first-start");
  w.Add({Clip(TestClip::VideoAvi), Clip(TestClip::AudioWav), Clip(TestClip::NotMedia), Clip(TestClip::AudioMp3)});
  form.ButtonConvertClick();
  Snapshot(form, "window-batch-in-progress", 20);
  QVERIFY(w.WaitForBatchEnd());
  Snapshot(form, "window-batch-end-with-failures");
  QCOMPARE(w.Dialogs.Messages, QStringList({BatchEndText(3, 1, 0)}));
  QVERIFY(w.Dialogs.Messages.first().startsWith(QStringLiteral("All Conversions Completed\n")));
}

void WindowFaultsTest::closeDuringBatchCompletesOutput() {
  // A row long enough to be stopped midway.
  test::TestClipSpec spec;
  spec.seconds = 60;
  const std::string longClip = test::TestOutputPath("window-faults", "long.avi");
  std::string error;
  QVERIFY2(test::WriteTestClip(spec, longClip, error), error.c_str());
  RealWindow w(Service);
  TForm1& form = *w.Form;
  w.Add({QString::fromStdString(longClip), Clip(TestClip::AudioMp3)});
  form.ButtonConvertClick();
  // A row stopped before anything was encoded rightly keeps no file: close
  // once the row's (hidden, temporary) output has grown.
  QVERIFY(QTest::qWaitFor(
      [&w] {
        for (const QFileInfo& file : QDir(w.Out.path()).entryInfoList(QDir::Files | QDir::Hidden))
          if (file.size() >= 16 * 1024) return true;
        return false;
      },
      BatchTimeout_ms));
  QVERIFY(!form.close());  // asks, and closes only once the row has ended
  QCOMPARE(w.Dialogs.Questions, QStringList({"Stop all conversions?"}));
  QTRY_VERIFY_WITH_TIMEOUT(!form.isVisible(), BatchTimeout_ms);
  const QString state = w.Cell(0, colProgress);
  QVERIFY2(state == QStringLiteral("Abort") || state == QStringLiteral("Done"), qPrintable(state));
  QCOMPARE(w.Cell(1, colProgress), QString());
  // The stopped row's output is whole: it opens again with its streams.
  QCOMPARE(w.Outputs().size(), 1);
  TAVProbe probe;
  QVERIFY(probe.LoadFile(QDir(w.Out.path()).filePath(w.Outputs().first()).toStdString()));
  QCOMPARE(probe.VideoStreamCount(), 1);
}

void WindowFaultsTest::parallelRowsConvert() {
  RealWindow w(Service);
  TForm1& form = *w.Form;
  form.MakeConversionService = [] { return std::make_unique<TConverterService>(); };
  form.Form4->SpinEditSimultaneous->setMaximum(2);
  form.Form4->SpinEditSimultaneous->setValue(2);
  // A second input of the first one's name, from another folder: the two
  // rows may run side by side and must not write one file.
  QTemporaryDir other;
  const QString twin = QDir(other.path()).filePath(QFileInfo(Clip(TestClip::VideoAvi)).fileName());
  QVERIFY(QFile::copy(Clip(TestClip::VideoAvi), twin));
  w.Add({Clip(TestClip::VideoAvi), twin, Clip(TestClip::NotMedia), Clip(TestClip::AudioWav), Clip(TestClip::AudioMp3)});
  form.ButtonConvertClick();
  QVERIFY(w.WaitForBatchEnd());
  Snapshot(form, "window-batch-2-rows-end");
  QCOMPARE(w.Dialogs.Messages, QStringList({BatchEndText(4, 1, 0)}));
  QCOMPARE(w.Dialogs.Offers, QStringList({"Open Output Folder"}));
  const QStringList outputs = w.Outputs();
  QCOMPARE(outputs.size(), 4);
  for (int row : {0, 1, 3, 4}) {
    QCOMPARE(w.Cell(row, colProgress), QStringLiteral("Done"));
    // The Output cell's tooltip names the file that was written, and it
    // opens again.
    const QString written = form.ListView1->topLevelItem(row)->toolTip(colOutput);
    QVERIFY2(outputs.contains(QFileInfo(written).fileName()), qPrintable(written));
    TAVProbe probe;
    QVERIFY2(probe.LoadFile(written.toStdString()), qPrintable(written));
  }
  QVERIFY(form.ListView1->topLevelItem(0)->toolTip(colOutput) != form.ListView1->topLevelItem(1)->toolTip(colOutput));
  QVERIFY(!form.ListView1->topLevelItem(2)->toolTip(colProgress).isEmpty());
}

void WindowFaultsTest::parallelBatchPicture() {
  // Only for a look by eye: two longer real files converting side by side.
  if (qEnvironmentVariable("VEXLUNE_SHOT_DIR").isEmpty()) QSKIP("no picture asked for");
  const QStringList files = {QString::fromStdString(test::SharedMediaPath("avi-mpeg4-divx5-512x384-mp3-24s.avi")),
                             QString::fromStdString(test::SharedMediaPath("mp4-h264-aac-plus-4-data-streams.mp4")),
                             QString::fromStdString(test::SharedMediaPath("mov-h264-560x320-aac.mov"))};
  for (const QString& file : files) {
    if (!file.isEmpty()) continue;
    if (test::SharedMediaRequired()) QFAIL("the shared media folder is absent");
    QSKIP("the shared media folder is absent");
  }
  RealWindow w(Service);
  TForm1& form = *w.Form;
  form.MakeConversionService = [] { return std::make_unique<TConverterService>(); };
  form.Form4->SpinEditSimultaneous->setMaximum(2);
  form.Form4->SpinEditSimultaneous->setValue(2);
  w.Add(files);
  form.ButtonConvertClick();
  QVERIFY(QTest::qWaitFor(
      [&w] {
        return w.Cell(0, colProgress).endsWith(QLatin1Char('%')) && w.Cell(1, colProgress).endsWith(QLatin1Char('%'));
      },
      20000));
  Snapshot(form, "window-batch-2-rows", 0);
  QVERIFY(w.WaitForBatchEnd());
}
