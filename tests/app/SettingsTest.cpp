/*
 * Checks that the main window's choices come back on the next start through the settings store,
 * and how loading treats a first run, a value that cannot be read, indices out of range and a run
 * that ended without closing. Most tests open a Harness, change controls, close the form (which
 * saves), then open a new Harness and compare what it shows. Store() lets a test seed values
 * before a Harness reads them and check what was written after. init clears the store so one
 * test's saved values never reach the next.
 */
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QSettings>
#include <QSlider>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <QtTest>

#include "AppTestSupport.h"
#include "AppTests.h"
#include "app/AdditionalOptions.h"

using namespace vx;
using namespace vx::test;

namespace {

// Opens the same organisation and application store the form reads and writes.
QSettings Store() { return QSettings(QStringLiteral("Orsavel"), QStringLiteral("Vexlune")); }

// The eight per-format lists compared across runs; both runs build the list in the same order, so
// texts compare position by position.
QList<QComboBox*> SettingLists(const TForm1& form) {
  return {form.ComboVideoBitrate, form.ComboVideoCodec, form.ComboVideoSize,     form.ComboVideoFramerate,
          form.ComboAudioBitrate, form.ComboAudioCodec, form.ComboAudioChannels, form.ComboSamplingRate};
}

}  // namespace

void SettingsTest::init() { ClearStoredSettings(); }

void SettingsTest::firstRunWritesDefaults() {
  // With an empty store the form writes a full set of defaults, which the reads below check.
  Harness h(false);
  QCOMPARE(h.Form->EditOutputFolder->text(), QString());
  const QSettings store = Store();
  QCOMPARE(store.value("Output Folder").toString(), QString());
  QCOMPARE(store.value("ComboOutputFormat").toInt(), 0);
  QCOMPARE(store.value("Overwrite").toInt(), 0);
  // 27 is the default number of visible drop-down items, the same value that replaces a stored 40
  // further on.
  QCOMPARE(store.value("DropDownItems").toInt(), 27);
  QCOMPARE(store.value("LetterBox").toInt(), 0);
}

void SettingsTest::storedValuesReadBack() {
  {
    Harness h;
    TForm1& form = *h.Form;
    form.EditOutputFolder->setText(QStringLiteral("/home/user/Videos"));
    // Index 22 is the MP3 entry, as the restored extension shows.
    form.ComboOutputFormat->setCurrentIndex(22);
    form.ComboOutputFormatChange();
    form.Form4->CheckBoxOverwrite->setChecked(true);
    form.Form4->SpinEditDropDownItems->setValue(40);
    form.Form4->ComboVideoZoom->setCurrentIndex(1);
    form.Form4->ComboAspectRatio->setCurrentIndex(2);
    // The block's end destroys this Harness, so the next one sees only what close stored.
    QVERIFY(form.close());  // closing saves
  }
  Harness h;
  TForm1& form = *h.Form;
  QCOMPARE(form.EditOutputFolder->text(), QStringLiteral("/home/user/Videos"));
  QCOMPARE(form.ComboOutputFormat->currentIndex(), 22);
  // CurrentExtension is derived from the format, so "MP3" shows that the stored index was applied,
  // not merely selected.
  QCOMPARE(form.CurrentExtension, QStringLiteral("MP3"));  // the first show applied it
  QVERIFY(form.Form4->CheckBoxOverwrite->isChecked());
  QCOMPARE(form.Form4->SpinEditDropDownItems->value(), 40);
  // The stored drop-down count also sets how many rows the format list shows.
  QCOMPARE(form.ComboOutputFormat->maxVisibleItems(), 40);
  QCOMPARE(form.Form4->ComboVideoZoom->currentIndex(), 1);
  // The aspect choice is kept, too, and reaches the hidden list.
  QCOMPARE(form.Form4->ComboAspectRatio->currentIndex(), 2);
  // The choice made in the options dialog is also the main form's own list index.
  QCOMPARE(form.ComboAspectRatio->currentIndex(), 2);
}

void SettingsTest::everyChoiceRoundTrips() {
  QStringList chosen;
  {
    Harness h;
    TForm1& form = *h.Form;
    form.ComboOutputFormat->setCurrentIndex(2);
    form.ComboOutputFormatChange();
    for (QComboBox* list : SettingLists(form)) {
      QVERIFY(list->count() > 0);
      // The last item is used so every restored text differs from the format's own default.
      list->setCurrentIndex(list->count() - 1);  // away from the format's default
      chosen << list->currentText();
    }
    form.TrackBar1->setValue(8);
    // With loudness Off, the slider carries no tooltip.
    QCOMPARE(form.ComboLoudness->currentText(), QStringLiteral("Off"));
    QVERIFY(form.TrackBar1->toolTip().isEmpty());
    form.ComboLoudness->setCurrentIndex(2);
    form.Form4->ComboAspectRatio->setCurrentIndex(1);
    // The core count depends on the machine, so it is read rather than written into the test.
    form.Form4->SpinEditSimultaneous->setValue(MachineCores());
    QVERIFY(form.Form4->CheckBoxKeepDates->isChecked());
    QVERIFY(form.Form4->CheckBoxAutoDeinterlace->isChecked());
    QVERIFY(form.Form4->CheckBoxMeasureQuality->isChecked());
    // All three boxes start checked, so turning them off shows the unchecked state was stored
    // rather than defaulted.
    form.Form4->CheckBoxKeepDates->setChecked(false);
    form.Form4->CheckBoxAutoDeinterlace->setChecked(false);
    form.Form4->CheckBoxMeasureQuality->setChecked(false);
    form.resize(1000, 700);
    form.ListView1->setColumnWidth(colVideoSize, 133);
    QVERIFY(form.close());
  }
  Harness h;
  TForm1& form = *h.Form;
  QCOMPARE(form.ComboOutputFormat->currentIndex(), 2);
  QStringList restored;
  for (QComboBox* list : SettingLists(form)) restored << list->currentText();
  QCOMPARE(restored, chosen);
  QCOMPARE(form.TrackBar1->value(), 8);
  // Slider position 8 reads 40%, one 20% step above position 9's 20%.
  QCOMPARE(form.LabelVolume->text(), QStringLiteral("40%"));
  QCOMPARE(form.ComboAspectRatio->currentIndex(), 1);
  QCOMPARE(form.Form4->SpinEditSimultaneous->value(), MachineCores());
  QVERIFY(!form.Form4->CheckBoxKeepDates->isChecked());
  QVERIFY(!form.Form4->CheckBoxAutoDeinterlace->isChecked());
  // The loudness target is kept, and tells the slider it is not applied.
  QCOMPARE(form.ComboLoudness->currentText(), QStringLiteral("-16 LUFS (streaming and podcasts)"));
  QVERIFY(form.TrackBar1->toolTip().startsWith(QStringLiteral("Not applied")));
  QVERIFY(!form.Form4->CheckBoxMeasureQuality->isChecked());
  const TBatchChoices choices = form.BatchChoices();
  QVERIFY(!choices.KeepDates && !choices.AutoDeinterlace);
  QCOMPARE(choices.Loudness, -16.0);
  QCOMPARE(form.size(), QSize(1000, 700));
  QCOMPARE(form.ListView1->columnWidth(colVideoSize), 133);
  // The codecs column starts hidden with its menu action unchecked.
  QVERIFY(form.ListView1->isColumnHidden(colCodecs));
  QVERIFY(!form.ActionShowCodecs->isChecked());

  // Each format keeps its own choices: away to another format (which shows
  // its defaults) and back gives the choices again.
  form.ComboOutputFormat->setCurrentIndex(0);
  form.ComboOutputFormatChange();
  QStringList other;
  for (QComboBox* list : SettingLists(form)) other << list->currentText();
  // Format 0 shows its own defaults, which differ from the choices stored for format 2.
  QVERIFY(other != chosen);
  form.ComboOutputFormat->setCurrentIndex(2);
  form.ComboOutputFormatChange();
  QStringList back;
  for (QComboBox* list : SettingLists(form)) back << list->currentText();
  QCOMPARE(back, chosen);

  // The codecs column, shown, stays shown in the next run.
  form.ActionShowCodecs->trigger();
  QVERIFY(form.close());
  Harness again;
  QVERIFY(!again.Form->ListView1->isColumnHidden(colCodecs));
  QVERIFY(again.Form->ActionShowCodecs->isChecked());
}

void SettingsTest::choicesKeptPerFormat() {
  // Formats are found by their text, so the test does not depend on their indices.
  const QString mp4 = QStringLiteral("MP4 - MPEG4 Video (*.mp4)");
  const QString mp3 = QStringLiteral("MP3 - Mpeg Layer3 Audio (*.mp3)");
  auto choose = [](TForm1& form, const QString& format) {
    form.ComboOutputFormat->setCurrentIndex(form.ComboOutputFormat->findText(format));
    form.ComboOutputFormatChange();
  };
  {
    Harness h;
    TForm1& form = *h.Form;
    choose(form, mp4);
    QVERIFY(form.ComboVideoCodec->findText(QStringLiteral("H264")) >= 0);
    // H264 is offered for MP4 but is not its default, so picking it is a real change to keep.
    QVERIFY(form.ComboVideoCodec->currentText() != QStringLiteral("H264"));
    form.ComboVideoCodec->setCurrentIndex(form.ComboVideoCodec->findText(QStringLiteral("H264")));
    choose(form, mp3);
    const int last = form.ComboAudioBitrate->count() - 1;
    const QString mp3Quality = form.ComboAudioBitrate->itemText(last);
    QVERIFY(form.ComboAudioBitrate->currentIndex() != last);
    form.ComboAudioBitrate->setCurrentIndex(last);
    choose(form, mp4);
    QCOMPARE(form.ComboVideoCodec->currentText(), QStringLiteral("H264"));
    // Re-applying the format in use (the drop-down count changed) keeps them.
    form.Form4->SpinEditDropDownItems->setValue(30);
    QCOMPARE(form.ComboVideoCodec->currentText(), QStringLiteral("H264"));
    choose(form, mp3);
    QCOMPARE(form.ComboAudioBitrate->currentText(), mp3Quality);
    QVERIFY(form.close());
  }
  // Kept between runs, for the format in use and for the others.
  Harness h;
  TForm1& form = *h.Form;
  // The format in use at close comes back, and the other format's codec choice is kept as well.
  QCOMPARE(form.ComboOutputFormat->currentText(), mp3);
  choose(form, mp4);
  QCOMPARE(form.ComboVideoCodec->currentText(), QStringLiteral("H264"));
}

void SettingsTest::badValueRewritesWholeSet() {
  {
    QSettings store = Store();
    store.setValue("Output Folder", "/data");
    store.setValue("ComboOutputFormat", 6);
    // A text where a number is expected; values read before it are kept, values after it are not.
    store.setValue("Overwrite", "yes please");
    store.setValue("DropDownItems", 40);
    store.setValue("LetterBox", 1);
  }
  Harness h(false);
  TForm1& form = *h.Form;
  // Read up to the bad value, then everything written from the controls.
  QCOMPARE(form.EditOutputFolder->text(), QStringLiteral("/data"));
  QCOMPARE(form.ComboOutputFormat->currentIndex(), 6);
  // The stored 40 comes after the bad value, so the default 27 stays and is written back over it.
  QCOMPARE(form.Form4->SpinEditDropDownItems->value(), 27);
  const QSettings store = Store();
  QCOMPARE(store.value("Overwrite").toInt(), 0);
  QCOMPARE(store.value("DropDownItems").toInt(), 27);
  QCOMPARE(store.value("LetterBox").toInt(), 0);
  QCOMPARE(store.value("ComboOutputFormat").toInt(), 6);
}

void SettingsTest::outOfRangeIndexKeepsSelection_data() {
  QTest::addColumn<int>("stored");
  // Both values lie outside the lists, stored for the format and for the letterbox zoom alike.
  QTest::newRow("negative") << -1;
  QTest::newRow("past the catalogue") << 99;
}

void SettingsTest::outOfRangeIndexKeepsSelection() {
  QFETCH(int, stored);
  {
    QSettings store = Store();
    store.setValue("ComboOutputFormat", stored);
    store.setValue("Overwrite", 0);
    store.setValue("DropDownItems", 27);
    store.setValue("LetterBox", stored);
  }
  Harness h;
  // The out-of-range value is ignored: the first format (AVI) and the first zoom item stay
  // selected.
  QCOMPARE(h.Form->ComboOutputFormat->currentIndex(), 0);
  QCOMPARE(h.Form->CurrentExtension, QStringLiteral("AVI"));
  QCOMPARE(h.Form->Form4->ComboVideoZoom->currentIndex(), 0);
}

// The format is stored by its place in the list: the described entries keep
// their places and today's formats only follow them, so a stored index still
// names the format it named when it was written.
void SettingsTest::storedIndexSelectsTheSameFormat_data() {
  QTest::addColumn<int>("stored");
  QTest::addColumn<QString>("text");
  QTest::addColumn<QString>("extension");
  QTest::newRow("described MP4") << 6 << "MP4 - MPEG4 Video (*.mp4)"
                                 << "MP4";
  QTest::newRow("last described") << 42 << "PSP Video (*.mp4)"
                                  << "MP4";
  QTest::newRow("first of today's") << 44 << "MP4 - H.264 Video (*.mp4)"
                                    << "MP4";
  QTest::newRow("last of today's") << 51 << "Opus Audio (*.opus)"
                                   << "OPUS";
}

void SettingsTest::storedIndexSelectsTheSameFormat() {
  QFETCH(int, stored);
  QFETCH(QString, text);
  QFETCH(QString, extension);
  {
    QSettings store = Store();
    store.setValue("ComboOutputFormat", stored);
    store.setValue("Overwrite", 0);
    store.setValue("DropDownItems", 27);
    store.setValue("LetterBox", 0);
  }
  {
    Harness h;
    QCOMPARE(h.Form->ComboOutputFormat->currentIndex(), stored);
    QCOMPARE(h.Form->ComboOutputFormat->currentText(), text);
    QCOMPARE(h.Form->CurrentExtension, extension);
    QVERIFY(h.Form->close());
  }
  // Closing writes the same index back, so a load and save never shift it.
  QCOMPARE(Store().value("ComboOutputFormat").toInt(), stored);
}

void SettingsTest::crashedRunListRestored() {
  QTemporaryDir out;
  {
    Harness h;
    TForm1& form = *h.Form;
    form.EditOutputFolder->setText(out.path());
    // Three rows, the third unchecked, so the restore must keep check states as well as paths.
    h.AddRows({"/m/done.avi", "/m/running.avi", "/m/unchecked.avi"});
    h.Row(2)->setCheckState(colFileName, Qt::Unchecked);
    form.ButtonConvertClick();
    h.Converter.Finish(0, false, "");
    DeliverPosted();
    h.Tick();
    // 800 of 2000 puts the second row at 40% while the first is Done.
    h.Converter.Progress(0, 20, 800, 1000, 2000);
    DeliverPosted();
    QCOMPARE(h.Cell(1, colProgress), QStringLiteral("40%"));
    // Destroying the form without close() leaves the stored list and the crash marker in place.
    h.Form.reset();  // ends without closing, as a crash or a kill would
  }
  // The count of 3 includes the unchecked row.
  const QString question = QStringLiteral("Vexlune did not end normally last time.\nRestore its list of 3 files?");
  {
    Harness h;
    // The question comes from a posted event after construction, so it must be delivered before
    // checking.
    DeliverPosted();
    QCOMPARE(h.Dialogs.Questions, QStringList({question}));
    QCOMPARE(h.Form->ListView1->topLevelItemCount(), 3);
    const struct {
      const char* path;
      const char* state;
      Qt::CheckState check;
    } rows[] = {{"/m/done.avi", "Done", Qt::Checked},
                {"/m/running.avi", "", Qt::Checked},
                {"/m/unchecked.avi", "", Qt::Unchecked}};
    for (int row = 0; row < 3; ++row) {
      QCOMPARE(h.Cell(row, colFileName), QString::fromLatin1(rows[row].path));
      QCOMPARE(h.Cell(row, colProgress), QString::fromLatin1(rows[row].state));
      QCOMPARE(h.Cell(row, colVideoSize), QStringLiteral("320x240"));
      QCOMPARE(h.Row(row)->checkState(colFileName), rows[row].check);
    }
    // The batch settings written during the crashed run are back.
    QCOMPARE(h.Form->EditOutputFolder->text(), out.path());
    // Another end without closing, so the next start asks again.
    h.Form.reset();  // again
  }
  {
    // A signal while the question is up ends the program, as closing the
    // question would: the list stays for the next start.
    Harness h;
    // The hook runs StopThenExit while the question is open; with a No answer the form hides and
    // the list stays empty, yet the following Harness is still asked.
    h.Dialogs.WhileAsking = [&h] { h.Form->StopThenExit(); };
    h.Dialogs.AnswerYes = false;
    DeliverPosted();
    QCOMPARE(h.Dialogs.Questions, QStringList({question}));
    QVERIFY(!h.Form->isVisible());
    QCOMPARE(h.Form->ListView1->topLevelItemCount(), 0);
  }
  {
    Harness h;
    // Answering No gives an empty list; the row added afterwards is then closed normally and is
    // not offered again.
    h.Dialogs.AnswerYes = false;
    DeliverPosted();
    QCOMPARE(h.Dialogs.Questions, QStringList({question}));
    QCOMPARE(h.Form->ListView1->topLevelItemCount(), 0);
    h.AddRows({"/m/kept.avi"});
    QVERIFY(h.Form->close());  // a normal end
  }
  Harness h;
  DeliverPosted();
  // After a normal close there is no question and no list.
  QVERIFY(h.Dialogs.Questions.isEmpty());
  QCOMPARE(h.Form->ListView1->topLevelItemCount(), 0);
}

// The "Fit to size" choice: while a goal is chosen the quality list is off
// but keeps its items; a format without a bit rate says it cannot; the
// choice, a size typed in included, comes back at the next start.
void SettingsTest::fitSizeChoiceTakesThePlaceOfQuality() {
  {
    Harness h;
    TForm1& form = *h.Form;
    // The goal list must exist and start at "Size as set", with its fixed items present.
    QVERIFY(form.ComboFitSize);
    QCOMPARE(form.ComboFitSize->currentText(), QStringLiteral("Size as set"));
    for (const char* item : {"Fit to 8 MB", "Fit to 25 MB", "Fit to 64 MB", "Fit to 100 MB", "Match SSIM 0.98"})
      QVERIFY2(form.ComboFitSize->findText(QString::fromLatin1(item)) >= 0, item);
    form.ComboOutputFormat->setCurrentIndex(form.ComboOutputFormat->findText("MP4 - H.264 Video (*.mp4)"));
    form.ComboOutputFormatChange();
    const int qualityItems = form.ComboVideoBitrate->count();
    QVERIFY(form.ComboVideoBitrate->isEnabled());

    const int fit = form.ComboFitSize->findText(QStringLiteral("Fit to 25 MB"));
    form.ComboFitSize->setCurrentIndex(fit);
    // The activated handler is called by hand after setting the index, as a user's pick would
    // trigger it.
    form.ComboFitSizeActivated(fit);
    QVERIFY(!form.ComboVideoBitrate->isEnabled());
    // The quality list is only disabled; its item count is unchanged, so turning the goal off
    // restores it as it was.
    QCOMPARE(form.ComboVideoBitrate->count(), qualityItems);
    QCOMPARE(form.CurrentGoal().Kind, gkFitSize);
    QCOMPARE(form.BatchChoices().Goal.SizeMB, 25.0);
    // MP4 H.264 has a bit rate, so choosing a size goal raises no message.
    QVERIFY(h.Dialogs.Messages.isEmpty());

    // A format that cannot: it says so, and the rows would fail with it.
    form.ComboOutputFormat->setCurrentIndex(form.ComboOutputFormat->findText("AVI - Uncompress (*.avi)"));
    form.ComboOutputFormatChange();
    // Re-running the handler with the current goal under uncompressed AVI gives exactly one
    // message, and the reason also goes into the goal list's tooltip.
    form.ComboFitSizeActivated(form.ComboFitSize->currentIndex());
    QCOMPARE(h.Dialogs.Messages.size(), 1);
    QVERIFY2(h.Dialogs.Messages.front().contains("\"AVI - Uncompress\" stores its pictures uncompressed"),
             qPrintable(h.Dialogs.Messages.front()));
    QVERIFY(form.ComboFitSize->toolTip().contains("uncompressed"));

    // Off again: the quality list comes back.
    form.ComboFitSize->setCurrentIndex(0);
    // Setting index 0, with no call to the handler, is enough to enable the quality list again.
    QVERIFY(form.ComboVideoBitrate->isEnabled());
    // A size of one's own, kept for the next start.
    const QString typed = QString::fromStdString(FitSizeText(40));
    const int typedItem = form.ComboFitSize->findText(QString::fromStdString(std::string(GoalTypedSizeText)));
    // The typed size goes in just before the typed-size entry, where a user's own size would
    // appear.
    form.ComboFitSize->insertItem(typedItem, typed);
    form.ComboFitSize->setCurrentIndex(typedItem);
    QVERIFY(form.close());
  }
  Harness h;
  // The typed 40 MB comes back as text and as SizeMB, and the goal keeps the quality list disabled
  // from the start.
  QCOMPARE(h.Form->ComboFitSize->currentText(), QStringLiteral("Fit to 40 MB"));
  QCOMPARE(h.Form->CurrentGoal().SizeMB, 40.0);
  QVERIFY(!h.Form->ComboVideoBitrate->isEnabled());
}
