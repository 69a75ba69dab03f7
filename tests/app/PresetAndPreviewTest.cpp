// User presets between the window and vexlune-batch, and the preview of a
// result converted by the real component.
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMap>
#include <QProcess>
#include <QSlider>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <QtTest>

#include "AppTestSupport.h"
#include "AppTests.h"
#include "TestMedia.h"
#include "app/AdditionalOptions.h"
#include "app/ConverterService.h"
#include "app/MainWindow.h"
#include "app/MoviePlayer.h"
#include "app/ResultPreview.h"
#include "app/RowCells.h"
#include "component/AVProbe.h"
#include "profiles/FitSize.h"

using namespace vx;
using vx::test::TestClip;
using vx::test::TestClipPath;

namespace {

// Catalogue display texts, used to pick a format by text.
constexpr const char* PresetMp4 = "MP4 - MPEG4 Video (*.mp4)";
constexpr const char* PresetMp3Format = "MP3 - Mpeg Layer3 Audio (*.mp3)";

// Fails the test when the catalogue lacks the text, since findText then gives -1 and the current
// index stays below 0; the change handler is called directly after the index is set.
void PickFormatForPreset(TForm1& form, const QString& format) {
  form.ComboOutputFormat->setCurrentIndex(form.ComboOutputFormat->findText(format));
  QVERIFY(form.ComboOutputFormat->currentIndex() >= 0);
  form.ComboOutputFormatChange();
}

// The failure message names the missing item, so a changed list shows which text was not found.
void PickListItemForPreset(QComboBox* list, const QString& item) {
  const int index = list->findText(item);
  QVERIFY2(index >= 0, qPrintable(item));
  list->setCurrentIndex(index);
}

// The options vexlune-batch --print-options gives, by field.
QMap<QString, QString> BatchToolPresetOptions(const QStringList& args) {
  // Runs the built batch tool and waits at most 60 s; a run that does not finish by then gives an
  // empty map.
  QProcess tool;
  tool.start(QStringLiteral(VEXLUNE_BATCH_TOOL), args);
  if (!tool.waitForFinished(60000)) return {};
  QMap<QString, QString> fields;
  // Each output line is split at its first '=', so "ExtOptions=-a=1" gives the key "ExtOptions"
  // and the value "-a=1"; lines without '=' are skipped.
  for (const QString& line : QString::fromUtf8(tool.readAllStandardOutput()).split(QLatin1Char('\n')))
    if (line.contains(QLatin1Char('=')))
      fields[line.section(QLatin1Char('='), 0, 0)] = line.section(QLatin1Char('='), 1);
  // A non-zero exit adds an "error" field with the tool's error output, which the caller shows on
  // failure.
  if (tool.exitCode() != 0) fields[QStringLiteral("error")] = QString::fromUtf8(tool.readAllStandardError());
  return fields;
}

// The fields a preset decides, as the window's task would get them.
QMap<QString, QString> WindowPresetOptions(const TOutputOptions& o) {
  // Flags are written as "true" and "false", so they compare as text with the tool's lines.
  const auto flag = [](bool value) { return value ? QStringLiteral("true") : QStringLiteral("false"); };
  return {
      {QStringLiteral("VideoCodec"), QString::fromStdString(o.VideoCodec)},
      {QStringLiteral("VideoDisable"), flag(o.VideoDisable)},
      {QStringLiteral("FrameSize"), QString::fromStdString(o.FrameSize)},
      {QStringLiteral("FrameRate"), QString::fromStdString(o.FrameRate)},
      {QStringLiteral("VideoBitrate"), QString::number(o.VideoBitrate)},
      {QStringLiteral("AudioCodec"), QString::fromStdString(o.AudioCodec)},
      {QStringLiteral("AudioBitrate"), QString::number(o.AudioBitrate)},
      {QStringLiteral("AudioSampleRate"), QString::number(o.AudioSampleRate)},
      {QStringLiteral("AudioChannels"), QString::number(o.AudioChannels)},
      {QStringLiteral("AudioVolume"), QString::number(o.AudioVolume)},
      {QStringLiteral("AspectRatio"), QString::fromStdString(o.AspectRatio)},
      {QStringLiteral("PadTop"), QString::number(o.PadTop)},
      {QStringLiteral("PadLeft"), QString::number(o.PadLeft)},
      {QStringLiteral("KeepDates"), flag(o.KeepDates)},
      {QStringLiteral("AutoDeinterlace"), flag(o.AutoDeinterlace)},
      {QStringLiteral("Loudness"), QString::number(o.Loudness)},
      // The tool writes each field on one line.
      {QStringLiteral("ExtOptions"),
       QString::fromStdString(o.ExtOptions).replace(QLatin1Char('\n'), QStringLiteral("\\n"))},
  };
}

// Compares only the choices a preset decides; std::tie turns the eight list texts into tuples that
// compare member by member, and the goal is compared by its kind, size and SSIM.
bool SamePresetChoices(const TBatchChoices& a, const TBatchChoices& b) {
  const auto lists = [](const TListTexts& t) {
    return std::tie(t.VideoCodec, t.VideoBitrate, t.VideoSize, t.VideoFramerate, t.AudioCodec, t.AudioBitrate,
                    t.SamplingRate, t.AudioChannels);
  };
  return a.CatalogueText == b.CatalogueText && lists(a.Lists) == lists(b.Lists) && a.Volume == b.Volume &&
         a.Aspect == b.Aspect && a.Zoom == b.Zoom && a.KeepDates == b.KeepDates &&
         a.AutoDeinterlace == b.AutoDeinterlace && a.Loudness == b.Loudness && a.Goal.Kind == b.Goal.Kind &&
         a.Goal.SizeMB == b.Goal.SizeMB && a.Goal.Ssim == b.Goal.Ssim;
}

// The goal of that text; a size the list lacks is added before the
// typed-size item, as typing it in does.
void PickGoalForPreset(TForm1& form, const QString& goal) {
  // For "Fit to 12.5 MB", not in the list, the item is inserted at the typed-size item's index,
  // that item moves down by one, and the new text is selected.
  int index = form.ComboFitSize->findText(goal);
  if (index < 0) {
    index = form.ComboFitSize->findText(QString::fromStdString(std::string(GoalTypedSizeText)));
    form.ComboFitSize->insertItem(index, goal);
  }
  form.ComboFitSize->setCurrentIndex(index);
}

}  // namespace

void PresetAndPreviewTest::init() { test::ClearStoredSettings(); }

// Saved in the window, the preset gives vexlune-batch the options the
// window's own task gets; opened again in the window it puts every choice
// back after other choices were made.
void PresetAndPreviewTest::presetRoundTripWithBatchTool() {
  // A real clip, since the batch tool reads the file before it prints the options.
  const QString clip = QString::fromStdString(TestClipPath(TestClip::VideoAvi));
  QTemporaryDir folder;
  QVERIFY(folder.isValid());
  // Member pointers to the form's combo boxes let one loop pick items in whichever lists a case
  // names.
  const struct {
    const char* format;
    std::vector<std::pair<QComboBox * TForm1::*, const char*>> items;
    int volumePosition;
    int aspect, zoom;
    bool keepDates;
    int loudness;      // the "Normalise loudness" item
    const char* goal;  // the "Fit to size :" item; a size the list lacks is typed in
    bool overwrite;
  } cases[] = {
      {PresetMp4,
       {{&TForm1::ComboVideoCodec, "H264"},
        {&TForm1::ComboVideoSize, "480 x 480"},
        {&TForm1::ComboAudioBitrate, "64 Kbps"},
        {&TForm1::ComboAudioChannels, "Mono"}},
       3,
       2,
       1,
       false,
       2,
       "Fit to 12.5 MB",
       true},
      {PresetMp3Format, {{&TForm1::ComboAudioBitrate, "320 Kbps"}}, 8, 0, 0, true, 0, "Size as set", false},
  };
  // Numbers the presets, so each case writes its own preset1, preset2 file.
  int number = 0;
  for (const auto& c : cases) {
    test::Harness h;
    TForm1& form = *h.Form;
    h.AddRows({clip});
    PickFormatForPreset(form, QString::fromLatin1(c.format));
    for (const auto& [list, item] : c.items) PickListItemForPreset(form.*list, QString::fromLatin1(item));
    form.TrackBar1->setValue(c.volumePosition);
    form.Form4->ComboAspectRatio->setCurrentIndex(c.aspect);
    form.Form4->ComboVideoZoom->setCurrentIndex(c.zoom);
    form.Form4->CheckBoxKeepDates->setChecked(c.keepDates);
    form.ComboLoudness->setCurrentIndex(c.loudness);
    PickGoalForPreset(form, QString::fromLatin1(c.goal));
    form.Form4->CheckBoxOverwrite->setChecked(c.overwrite);
    // The choices are taken before saving, to be compared after the preset is opened again.
    const TBatchChoices saved = form.BatchChoices();

    const QString preset = folder.filePath(QStringLiteral("preset%1").arg(++number));
    // The name is given without a suffix; saving must add ".json" and put the file first among the
    // recent presets.
    h.Dialogs.FileToSave = preset;
    form.SavePresetClick();
    QVERIFY(h.Dialogs.Messages.isEmpty());
    // The dialog starts in the user's data folder; a name without a suffix
    // gets ".json".
    QVERIFY2(h.Dialogs.FileDialogStart.startsWith(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) +
                                                  QStringLiteral("/presets/")),
             qPrintable(h.Dialogs.FileDialogStart));
    QVERIFY(QFileInfo::exists(preset + QStringLiteral(".json")));
    QCOMPARE(form.RecentPresets().value(0), preset + QStringLiteral(".json"));

    // Only the fields the window map has are compared, each by text; other lines the tool prints
    // are not checked.
    const QMap<QString, QString> batch =
        BatchToolPresetOptions({QStringLiteral("--preset"), preset + QStringLiteral(".json"), QStringLiteral("--out"),
                                folder.path(), QStringLiteral("--print-options"), clip});
    QVERIFY2(!batch.isEmpty() && !batch.contains(QStringLiteral("error")),
             qPrintable(batch.value(QStringLiteral("error"))));
    const QMap<QString, QString> window = WindowPresetOptions(RowOutputOptions(saved, form.BatchRows().front()));
    for (auto field = window.begin(); field != window.end(); ++field)
      QVERIFY2(
          batch.value(field.key()) == field.value(),
          qPrintable(
              QStringLiteral("%1: batch %2, window %3").arg(field.key(), batch.value(field.key()), field.value())));

    // Other choices, then the preset again.
    PickFormatForPreset(form, QStringLiteral("WAV - Waveform Audio (*.wav)"));
    form.TrackBar1->setValue(5);
    form.Form4->ComboAspectRatio->setCurrentIndex(1);
    form.Form4->ComboVideoZoom->setCurrentIndex(1 - c.zoom);
    form.Form4->CheckBoxKeepDates->setChecked(!c.keepDates);
    form.ComboLoudness->setCurrentIndex(c.loudness == 0 ? 1 : 0);
    form.ComboFitSize->setCurrentIndex(form.ComboFitSize->currentIndex() == 0 ? 1 : 0);
    form.Form4->CheckBoxOverwrite->setChecked(!c.overwrite);
    h.Dialogs.FileToOpen = preset + QStringLiteral(".json");
    form.OpenPresetClick();
    QVERIFY(h.Dialogs.Messages.isEmpty());
    QVERIFY(SamePresetChoices(form.BatchChoices(), saved));
    QCOMPARE(form.ComboOutputFormat->currentText(), QString::fromLatin1(c.format));
    QCOMPARE(form.Form4->CheckBoxOverwrite->isChecked(), c.overwrite);

    // A window that never had the typed size gets it from the preset.
    test::Harness fresh;
    QVERIFY(fresh.Form->OpenPreset(preset + QStringLiteral(".json")));
    QVERIFY(fresh.Dialogs.Messages.isEmpty());
    QVERIFY(SamePresetChoices(fresh.Form->BatchChoices(), saved));
    QCOMPARE(fresh.Form->ComboFitSize->currentText(), QString::fromLatin1(c.goal));
    QCOMPARE(fresh.Form->Form4->CheckBoxOverwrite->isChecked(), c.overwrite);
  }

  // A preset written before the loudness, the result goal and overwriting
  // were kept leaves the window's own.
  test::Harness h;
  TForm1& form = *h.Form;
  // The window's own loudness item 1, which BatchChoices reports as -23, must survive a preset
  // without a loudness field.
  form.ComboLoudness->setCurrentIndex(1);
  PickGoalForPreset(form, QStringLiteral("Match SSIM 0.98"));
  form.Form4->CheckBoxOverwrite->setChecked(true);
  const QString old = folder.filePath(QStringLiteral("old.json"));
  QFile file(old);
  QVERIFY(file.open(QIODevice::WriteOnly));
  // The raw string uses the delimiter j so the JSON's quotes need no escapes.
  file.write(R"j({"vexlunePreset": 1, "format": "MP4 - MPEG4 Video (*.mp4)", "lists": {"videoCodec": "H264"}})j");
  file.close();
  QVERIFY(form.OpenPreset(old));
  QCOMPARE(form.ComboVideoCodec->currentText(), QStringLiteral("H264"));
  QCOMPARE(form.BatchChoices().Loudness, -23.0);
  QCOMPARE(form.ComboFitSize->currentText(), QStringLiteral("Match SSIM 0.98"));
  QVERIFY(form.Form4->CheckBoxOverwrite->isChecked());
}

// A preset this version cannot use is refused with the reason, and the
// window's choices stay as they were.
void PresetAndPreviewTest::presetRefusals() {
  // Each case is a file the window must refuse with one message naming the file and the reason;
  // the "missing" case writes no file.
  QTemporaryDir folder;
  QVERIFY(folder.isValid());
  const struct {
    const char* name;
    QByteArray json;  // empty: no file
    const char* said;
  } cases[] = {
      {"missing.json", {}, "cannot be read"},
      {"notjson.json", "format = AVI", "it is not JSON text"},
      {"other.json", R"({"name": "something else"})", "without the \"vexlunePreset\" marker"},
      {"newer.json", R"j({"vexlunePreset": 2, "format": "AV2 - Next Video (*.mkv)"})j",
       "for the output format \"AV2 - Next Video (*.mkv)\", which this version of Vexlune does not have"},
      {"item.json",
       R"j({"vexlunePreset": 1, "format": "MP3 - Mpeg Layer3 Audio (*.mp3)", "lists": {"audioQuality": "1000 Kbps"}})j",
       "it chooses \"1000 Kbps\" in the audio quality list, which \"MP3 - Mpeg Layer3 Audio (*.mp3)\" does not offer"},
      {"ssim.json",
       R"j({"vexlunePreset": 1, "format": "MP3 - Mpeg Layer3 Audio (*.mp3)", "resultGoal": {"matchSsim": 1}})j",
       "\"resultGoal.matchSsim\" is 1, which is not an SSIM above 0.5 and below 1"},
      // The batch tool takes any target from -70 to -5; the list has a few.
      {"loudness.json", R"j({"vexlunePreset": 1, "format": "MP3 - Mpeg Layer3 Audio (*.mp3)", "loudness": -18.5})j",
       "it sets the loudness to -18.5 LUFS, which the \"Normalise loudness\" list does not offer (it offers -23, "
       "-16, -14 LUFS)"},
  };
  test::Harness h;
  TForm1& form = *h.Form;
  PickFormatForPreset(form, QString::fromLatin1(PresetMp4));
  PickListItemForPreset(form.ComboVideoCodec, QStringLiteral("H264"));
  // The choices before any refusal, compared after each one.
  const TBatchChoices before = form.BatchChoices();
  for (const auto& c : cases) {
    const QString path = folder.filePath(QString::fromLatin1(c.name));
    if (!c.json.isEmpty()) {
      QFile file(path);
      QVERIFY(file.open(QIODevice::WriteOnly));
      file.write(c.json);
    }
    // Messages are cleared per case, so exactly one message is expected from each refusal.
    h.Dialogs.Messages.clear();
    QVERIFY(!form.OpenPreset(path));
    QCOMPARE(h.Dialogs.Messages.size(), 1);
    QVERIFY2(h.Dialogs.Messages.front().contains(QString::fromLatin1(c.name)) &&
                 h.Dialogs.Messages.front().contains(QString::fromLatin1(c.said)),
             qPrintable(h.Dialogs.Messages.front()));
    QVERIFY(SamePresetChoices(form.BatchChoices(), before));
  }
  // No refused preset enters the recent list.
  QVERIFY(form.RecentPresets().isEmpty());
}

void PresetAndPreviewTest::previewNotDuringBatch() {
  test::Harness h;
  TForm1& form = *h.Form;
  h.AddRows({QStringLiteral("/media/a.avi")});
  form.EditOutputFolder->setText(QDir::tempPath());
  form.ListView1->setCurrentItem(h.Row(0));
  form.ButtonConvertClick();
  QVERIFY(form.BatchRunning());
  // During a batch both the result preview and opening a preset are disabled, and a direct call to
  // the preview handler shows neither panel nor message.
  QVERIFY(!form.ActionPreviewResult->isEnabled());
  QVERIFY(!form.ActionOpenPreset->isEnabled());
  form.PreviewResultClick();
  QVERIFY(!form.PanelPreviewResult->isVisibleTo(&form));
  QVERIFY(h.Dialogs.Messages.isEmpty());
  form.ButtonStopConvertClick();
  QVERIFY(form.ActionPreviewResult->isEnabled());
}

void PresetAndPreviewTest::initTestCase() {
  // Loads the real libraries once for the whole test case from the test program's folder; Service
  // is the converter the preview windows below are built on.
  QVERIFY(Service.LoadLibraries(QCoreApplication::applicationDirPath().toStdString(), 1));
}

// Over the real component: a sample from the middle of a short clip is
// converted in the background and plays beside the source; the whole
// file's size is predicted from it; an audio format's sample too; each new
// sample replaces the last one's file and closing the window removes them.
void PresetAndPreviewTest::previewOfTheResult() {
  // A nine-second 160 x 120 clip, long enough for a sample from its middle.
  test::TestClipSpec spec;
  spec.seconds = 9;
  spec.width = 160;
  spec.height = 120;
  const std::string source = test::TestOutputPath("app-preview", "source.avi");
  std::string error;
  QVERIFY2(test::WriteTestClip(spec, source, error), error.c_str());

  test::FakeDialogs dialogs;
  auto form = CreateMainWindow(Service, dialogs);
  QVERIFY(form);
  // The factory gives the preview a real conversion service rather than a scripted one.
  form->MakeConversionService = [] { return std::make_unique<TConverterService>(); };
  form->show();
  // With no row selected the preview only shows a message, which is cleared before the real runs.
  form->PreviewResultClick();  // nothing selected
  QCOMPARE(dialogs.Messages.size(), 1);
  dialogs.Messages.clear();
  form->AddFiles({QString::fromStdString(source)});
  // Adding files finishes asynchronously, so the test polls for up to 20 s.
  QTRY_VERIFY_WITH_TIMEOUT(!form->AddingFiles && form->ListView1->topLevelItemCount() == 1, 20000);
  form->ListView1->setCurrentItem(form->ListView1->topLevelItem(0));

  const QString wholeFile = QStringLiteral("Whole file: about ");
  QString videoSample;
  // AVI first and then MP3; in the second pass videoSample holds the AVI sample, whose file must
  // be gone.
  for (const char* format : {"AVI - Audio Video Interleave (*.avi)", PresetMp3Format}) {
    PickFormatForPreset(*form, QString::fromLatin1(format));
    form->ActionPreviewResult->trigger();
    QVERIFY(form->PanelPreviewResult->isVisible());
    // Busy right after the trigger shows the sample is still being made while the test runs on;
    // the wait below allows up to 60 s.
    QVERIFY(form->ResultPreview()->Busy());  // the GUI thread is free meanwhile
    QTRY_VERIFY_WITH_TIMEOUT(!form->ResultPreview()->Busy(), 60000);
    QVERIFY2(dialogs.Messages.isEmpty(), qPrintable(dialogs.Messages.join(QLatin1Char('\n'))));
    const QString sample = form->ResultPreview()->ResultFile();
    QVERIFY(QFileInfo::exists(sample));
    QVERIFY(sample.startsWith(form->ResultPreview()->Folder()));
    QCOMPARE(form->MoviePlayerResult->FileName(), sample);
    QCOMPARE(form->MoviePlayerResult->Request(), TMoviePlayer::prPlaying);

    // Five seconds of the nine: the size of the whole is the sample's x 9/5.
    TAVProbe probe;
    QVERIFY(probe.LoadFile(sample.toStdString()));
    TAVFileInfo info;
    probe.GetFileInfo(info);
    probe.CloseFile();
    // The probe reports microseconds, so the sample must last between 4.5 and 5.6 s.
    QVERIFY2(info.Duration > 4'500'000 && info.Duration < 5'600'000, qPrintable(QString::number(info.Duration)));
    // A 2,000,000-byte sample gives a predicted 3,600,000 bytes for the nine-second file.
    const qint64 predicted = PredictedSize(QFileInfo(sample).size(), PreviewSample_ms, 9'000'000);
    QCOMPARE(form->LabelPreviewResult->text(), wholeFile + MegabytesText(predicted));
    if (!videoSample.isEmpty()) QVERIFY(!QFileInfo::exists(videoSample));  // the previous sample went
    videoSample = sample;
  }

  // The sample folder exists while the window is open and is removed with the last sample on
  // close.
  const QString samples = form->ResultPreview()->Folder();
  QVERIFY(QFileInfo::exists(samples));
  form->close();
  QVERIFY(!QFileInfo::exists(videoSample));
  QVERIFY(!QFileInfo::exists(samples));

  // A file that is gone meanwhile gives a readable reason.
  auto again = CreateMainWindow(Service, dialogs);
  again->MakeConversionService = [] { return std::make_unique<TConverterService>(); };
  again->show();
  const std::string gone = test::TestOutputPath("app-preview", "gone.avi");
  QVERIFY(test::WriteTestClip(spec, gone, error));
  again->AddFiles({QString::fromStdString(gone)});
  QTRY_VERIFY_WITH_TIMEOUT(!again->AddingFiles && again->ListView1->topLevelItemCount() == 1, 20000);
  // The file is removed after it was added and probed, so only making the preview finds it
  // unreadable.
  QFile::remove(QString::fromStdString(gone));
  again->ListView1->setCurrentItem(again->ListView1->topLevelItem(0));
  again->PreviewResultClick();
  QCOMPARE(dialogs.Messages.size(), 1);
  // The single message must start with the preview's own sentence and carry the reading error.
  QVERIFY2(dialogs.Messages.front().startsWith(QStringLiteral("The preview of the result could not be made.")) &&
               dialogs.Messages.front().contains(QStringLiteral("could not be read")),
           qPrintable(dialogs.Messages.front()));
  again->close();
}
