// "Add Folder" and "Keep the folder structure".
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

#include "AppTestSupport.h"
#include "AppTests.h"
#include "app/AdditionalOptions.h"
#include "app/SessionJournal.h"

using namespace vx;
using namespace vx::test;

namespace {

void WriteFolderTestFile(const QString& path) {
  QDir().mkpath(QFileInfo(path).path());
  QFile file(path);
  QVERIFY(file.open(QIODevice::WriteOnly));
  file.write("x");
}

}  // namespace

void BatchTest::addFolderKeepsTheFolderStructure() {
  Harness h;
  TForm1& form = *h.Form;
  QTemporaryDir temp;
  const QString in = temp.path() + QStringLiteral("/in");
  const QString out = in + QStringLiteral("/out");  // inside the added folder
  const QStringList media = {in + "/x/a.avi", in + "/x/a.mkv", in + "/y/broken.avi", in + "/y/deep/b.avi"};
  for (const QString& path : media) WriteFolderTestFile(path);
  for (const QString& path : {in + "/.hidden/c.avi", in + "/notes.txt", out + "/old.avi"}) WriteFolderTestFile(path);
  for (const QString& path : media) {
    if (path.contains(QStringLiteral("broken"))) continue;  // the probe refuses it
    TMediaDetails details;
    details.HasVideo = true;
    details.Width = 320;
    details.Height = 240;
    details.Duration = 2'000'000;
    h.Converter.Probes[path.toStdString()] = details;
  }
  form.EditOutputFolder->setText(out);
  form.Form4->CheckBoxKeepFolders->setChecked(true);
  form.Form4->CheckBoxOverwrite->setChecked(true);

  // The menu item asks for the folder; every media file under it becomes a
  // row, in path order, hidden ones and the output folder left out.
  h.Dialogs.FolderToChoose = in;
  QVERIFY(form.ActionAddFolder->isEnabled());
  QCOMPARE(form.ActionAddFolder->text(), QStringLiteral("Add Folder"));
  form.ActionAddFolder->trigger();
  QCOMPARE(h.Dialogs.FolderDialogs, 1);
  QCOMPARE(form.ListView1->topLevelItemCount(), media.size());
  for (int row = 0; row < media.size(); ++row) {
    QCOMPARE(h.Cell(row, colFileName), media[row]);
    QCOMPARE(h.Row(row)->data(colFileName, TForm1::FolderRootRole).toString(), in);
  }
  // A file the probe refuses gets its row with the reason, as when added.
  QCOMPARE(h.Cell(2, colProgress), QStringLiteral("Error"));
  QCOMPARE(h.Cell(3, colVideoSize), QStringLiteral("320x240"));
  // A file added by itself keeps no folder: its output goes to the output
  // folder itself.
  h.AddRows({in + "/x/a.avi"});
  // The journal keeps each row's folder for a restore after a crash.
  form.WriteJournalNow();
  const TLastRun journal = LastRun();
  QCOMPARE(journal.Rows.size(), std::size_t(5));
  QCOMPARE(journal.Rows[0].FolderRoot, in);
  QVERIFY(journal.Rows[4].FolderRoot.isEmpty());

  form.ButtonConvertClick();
  for (int row = 1; row < 5 && form.Converting; ++row) {
    h.Converter.Finish(0, false, "");
    DeliverPosted();
    h.Tick();
  }
  // Mirrored, folders created, and no output shared with Overwrite on:
  // a.avi and a.mkv of one folder get two names; the file added by itself
  // goes to the output folder itself.
  const auto outPath = [&](const char* name) { return (out + "/" + QLatin1String(name)).toStdString(); };
  QCOMPARE(h.Converter.SubmittedOutputs,
           std::vector<std::string>({outPath("x/a.avi"), outPath("x/a-1.avi"), outPath("y/broken.avi"),
                                     outPath("y/deep/b.avi"), outPath("a.avi")}));
  QVERIFY(QFileInfo(out + "/y/deep").isDir());

  // The choice is kept between runs.
  SaveSettings(form.SettingControls());
  QCOMPARE(SettingsStore().value(QStringLiteral("Keep Folder Structure")).toInt(), 1);
  form.Form4->CheckBoxKeepFolders->setChecked(false);
  LoadSettings(form.SettingControls());
  QVERIFY(form.Form4->CheckBoxKeepFolders->isChecked());
}
