/*
 * Drives the main window, TForm1, through the test Harness, which builds it over a FakeConverter
 * and FakeDialogs so that probe results, dialog answers, opened documents and shown messages are
 * scripted and recorded. Each test reads widget state straight from the form's public members and
 * calls its click handlers or triggers its actions as a user would. QtTest runs init before every
 * test, and init clears the stored settings, so a choice saved by one test, such as the open
 * dialog's group, only carries over where a test builds a second Harness itself.
 */
#include <QAction>
#include <QComboBox>
#include <QDialog>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QProgressBar>
#include <QSlider>
#include <QSpinBox>
#include <QTimer>
#include <QToolButton>
#include <QtTest>

#include "AppTestSupport.h"
#include "AppTests.h"
#include "app/AdditionalOptions.h"
#include "app/MoviePlayer.h"
#include "app/Settings.h"

using namespace vx;
using namespace vx::test;

namespace {

// Gives a combo box's item texts in list order, so a whole list can be checked with a single
// QCOMPARE.
QStringList Items(const QComboBox* list) {
  QStringList items;
  for (int i = 0; i < list->count(); ++i) items << list->itemText(i);
  return items;
}

// Leaves separators out, so each expected menu list names only real entries; the comparison is
// ordered, so adding or moving an entry breaks the menu checks below.
QStringList ActionTexts(const QMenu* menu) {
  QStringList texts;
  for (const QAction* action : menu->actions())
    if (!action->isSeparator()) texts << action->text();
  return texts;
}

}  // namespace

void MainWindowTest::init() { ClearStoredSettings(); }

// With LoadResult false the fake converter reports that its libraries did not load;
// CreateMainWindow must then give null and show exactly this one message, with no window to clean
// up.
void MainWindowTest::librariesMissingEndsStartUp() {
  FakeConverter converter;
  FakeDialogs dialogs;
  converter.LoadResult = false;
  QVERIFY(CreateMainWindow(converter, dialogs) == nullptr);
  QCOMPARE(dialogs.Messages, QStringList({QStringLiteral("Some files are missing. Please re-install this software")}));
}

void MainWindowTest::startUpState() {
  Harness h;
  TForm1& form = *h.Form;
  QCOMPARE(form.windowTitle(), QStringLiteral("Vexlune"));
  QVERIFY(!form.Converting && !form.StopAll && !form.AddingFiles && !form.QueueDone);
  // At the start the slider sits at position 5, the label reads 100 % and the engine value is 255;
  // the end of this test checks a second pair from the same table.
  QCOMPARE(form.Volume, 255);
  QCOMPARE(form.TrackBar1->value(), 5);
  QCOMPARE(form.LabelVolume->text(), QStringLiteral("100%"));
  // The retry timer has a 50 ms interval and must stay idle until a batch starts it.
  QCOMPARE(form.TimerConvertAgain->interval(), 50);
  QVERIFY(!form.TimerConvertAgain->isActive());
  QCOMPARE(form.StatusPanelReady->text(), QStringLiteral("Ready"));
  // Starts at least at the described size; a small screen (a laptop at
  // 200 % scaling) can hold a smaller window, whose controls then scroll.
  QVERIFY(form.width() >= 762 && form.height() >= 535);
  // A minimum size hint below 640 x 400 lets the window shrink on a small screen, as the comment
  // above allows.
  QVERIFY(form.minimumSizeHint().width() < 640 && form.minimumSizeHint().height() < 400);

  // The catalogue, with the first show's format change applied.
  QCOMPARE(form.ComboOutputFormat->count(), 52);  // 43 described items, a separator, 8 of today's formats
  // Index 0 is AVI; the start-up format change also fills CurrentExtension and the codec, rate and
  // channel lists checked next.
  QCOMPARE(form.ComboOutputFormat->currentIndex(), 0);
  QCOMPARE(form.CurrentExtension, QStringLiteral("AVI"));
  QCOMPARE(form.ComboVideoCodec->currentText(), QStringLiteral("MPEG4"));
  QCOMPARE(form.ComboAudioCodec->currentText(), QStringLiteral("pcm_s16le"));
  QCOMPARE(form.ComboSamplingRate->currentText(), QStringLiteral("48000 Hz"));
  QCOMPARE(Items(form.ComboAudioChannels), QStringList({"Stereo", "Mono"}));
  QCOMPARE(Items(form.ComboAspectRatio), QStringList({"Original", "4:3", "16:9"}));
  // The aspect list exists on the main form with its three items but stays hidden.
  QVERIFY(form.ComboAspectRatio->isHidden());

  QCOMPARE(form.ListView1->headerItem()->text(colFileName), QStringLiteral("File Name"));
  QCOMPARE(form.ListView1->headerItem()->text(colFrames), QStringLiteral("Frames"));
  // The name column has at least its width and takes what the others leave.
  QVERIFY(form.ListView1->columnWidth(colFileName) >= 245);
  // Only the name column stretches; the progress column has a fixed 80.
  QCOMPARE(form.ListView1->columnWidth(colProgress), 80);

  QCOMPARE(form.ButtonStopConvert->text(), QStringLiteral("Stop"));
  QCOMPARE(form.ComboOutputFormat->toolTip(), QStringLiteral("Choose Output Format"));
  QCOMPARE(form.ButtonBrowseForFolder->toolTip(), QStringLiteral("Choose Output Folder"));
  QCOMPARE(ActionTexts(form.MenuFile),
           QStringList({"Add File", "Add Folder", "Go Convert", "Open Output Folder", "Preview Result",
                        "Remove Finished Rows", "Open Preset…", "Save Preset…", "Recent Presets", "Exit"}));
  QCOMPARE(ActionTexts(form.MenuOptions), QStringList({"Set Additional Options"}));
  QCOMPARE(ActionTexts(form.MenuHelp), QStringList({"Open HelpFile", "About"}));
  QCOMPARE(ActionTexts(form.PopupList),
           QStringList({"Check All Items", "Uncheck All Items", "Remove Selected Items", "Remove All Items",
                        "Play Selected File", "Preview Result", "Show Conversion Log"}));

  // The slider: the label and the engine value follow the table.
  form.TrackBar1->setValue(0);
  QCOMPARE(form.LabelVolume->text(), QStringLiteral("200%"));
  QCOMPARE(form.Volume, 600);
}

// Two rows, the second unchecked, show that a format change rewrites the Output cell of every row,
// whatever its check state.
void MainWindowTest::formatChangeAndSeparator() {
  Harness h;
  TForm1& form = *h.Form;
  h.AddRows({"/media/a.avi", "/media/b.avi"});
  h.Row(1)->setCheckState(colFileName, Qt::Unchecked);
  QCOMPARE(h.Cell(0, colOutput), QStringLiteral("AVI"));

  // A channel choice made under AVI survives a profile that leaves the list.
  form.ComboAudioChannels->setCurrentIndex(1);
  // Formats are found by their display text, so the test holds when the catalogue's order changes;
  // the change handler is called directly after each index change.
  const int videoCd = form.ComboOutputFormat->findText(QStringLiteral("Video CD (*.mpg)"));
  form.ComboOutputFormat->setCurrentIndex(videoCd);
  form.ComboOutputFormatChange();
  QCOMPARE(form.CurrentExtension, QStringLiteral("MPG"));
  QCOMPARE(form.FormatIndex, videoCd);
  QCOMPARE(h.Cell(0, colOutput), QStringLiteral("MPG"));
  QCOMPARE(h.Cell(1, colOutput), QStringLiteral("MPG"));  // unchecked rows too
  QCOMPARE(form.ComboAudioChannels->currentText(), QStringLiteral("Mono"));
  // The Video CD profile offers a single video bitrate.
  QCOMPARE(Items(form.ComboVideoBitrate), QStringList({"1150 Kbps"}));

  // Each of the four separators puts the last real choice back and changes
  // nothing else.
  const QStringList videoSizes = Items(form.ComboVideoSize);
  // These four indexes are the catalogue's separator rows; picking one sends the list back to
  // videoCd, the index FormatIndex still holds, and leaves the extension and size list unchanged.
  for (int separator : {14, 17, 27, 34}) {
    form.ComboOutputFormat->setCurrentIndex(separator);
    form.ComboOutputFormatChange();
    QCOMPARE(form.ComboOutputFormat->currentIndex(), videoCd);
    QCOMPARE(form.CurrentExtension, QStringLiteral("MPG"));
    QCOMPARE(Items(form.ComboVideoSize), videoSizes);
  }

  // An audio-only profile empties the video lists and shows them disabled;
  // a batch's end does not enable them again.
  form.ComboOutputFormat->setCurrentIndex(
      form.ComboOutputFormat->findText(QStringLiteral("MP3 - Mpeg Layer3 Audio (*.mp3)")));
  form.ComboOutputFormatChange();
  // With an audio-only profile the video codec list is empty, so its current text is empty too.
  QCOMPARE(form.ComboVideoCodec->count(), 0);
  QCOMPARE(form.ComboVideoCodec->currentText(), QString());
  QCOMPARE(h.Cell(0, colOutput), QStringLiteral("MP3"));
  QTemporaryDir out;
  form.EditOutputFolder->setText(out.path());
  // Starting and then stopping a batch runs the end-of-batch path, which must leave the emptied
  // video lists disabled; a real temporary folder is set as the output first.
  form.ButtonConvertClick();
  form.ButtonStopConvertClick();
  for (QComboBox* list : {form.ComboVideoCodec, form.ComboVideoBitrate, form.ComboVideoSize, form.ComboVideoFramerate})
    QVERIFY(!list->isEnabled());
  QVERIFY(form.ComboAudioCodec->isEnabled());
  form.ComboOutputFormat->setCurrentIndex(videoCd);
  form.ComboOutputFormatChange();
  // Only choosing a format that has video enables the video lists again.
  QVERIFY(form.ComboVideoCodec->isEnabled());
}

void MainWindowTest::dropDownCountFollowsSpinBox() {
  Harness h;
  TForm1& form = *h.Form;
  // Setting the spin box reaches the format list through the dialog's signal.
  form.Form4->SpinEditDropDownItems->setValue(40);
  QCOMPARE(form.ComboOutputFormat->maxVisibleItems(), 40);
  // Also a value changed without the dialog's signal counts when the list opens.
  const QSignalBlocker quiet(form.Form4->SpinEditDropDownItems);
  form.Form4->SpinEditDropDownItems->setValue(30);
  // With that signal blocked, only the drop-down handler rereading the spin box can bring 30 into
  // the list.
  form.ComboOutputFormatDropDown();
  QCOMPARE(form.ComboOutputFormat->maxVisibleItems(), 30);
}

void MainWindowTest::addFilesFillsRows() {
  Harness h;
  TForm1& form = *h.Form;
  TMediaDetails audioOnly;
  // Durations are in microseconds: 3,725,000,000 is 3725 s, that is 1 h 2 min 5 s, shown as
  // "01:02:05".
  audioOnly.Duration = 3'725'000'000;
  TMediaDetails unknownLength;
  unknownLength.HasVideo = true;
  unknownLength.Width = 640;
  unknownLength.Height = 480;
  unknownLength.FrameRateNum = 30000;
  unknownLength.FrameRateDen = 1001;
  // INT64_MIN stands for a length the probe could not tell, and the row shows "Unknown"; the frame
  // rate 30000/1001 shows as "29.97".
  unknownLength.Duration = INT64_MIN;
  audioOnly.AudioCodec = "mp3";
  h.Converter.Probes["/m/song.mp3"] = audioOnly;
  h.Converter.Probes["/m/stream.ts"] = unknownLength;

  // Cancelling adds nothing.
  form.ButtonAddFileClick();
  QCOMPARE(form.ListView1->topLevelItemCount(), 0);
  QVERIFY(!form.AddingFiles);

  // broken.avi has no Probes entry, so its row gets only the name and "Error"; the audio-only file
  // gets " " in the size and rate cells.
  h.Dialogs.FilesToOpen = {"/m/song.mp3", "/m/broken.avi", "/m/stream.ts"};
  form.ButtonAddFileClick();
  QVERIFY(!form.AddingFiles);
  QCOMPARE(form.ListView1->topLevelItemCount(), 3);
  // The codecs column is there for who wants it.
  QVERIFY(form.ListView1->isColumnHidden(colCodecs));
  form.ActionShowCodecs->trigger();
  QVERIFY(!form.ListView1->isColumnHidden(colCodecs));
  QCOMPARE(form.ListView1->headerItem()->text(colCodecs), QStringLiteral("Codecs"));
  // The Codecs cell shows the probed "mp3" in capitals.
  QCOMPARE(h.Cell(0, static_cast<TListColumn>(colCodecs)), QStringLiteral("MP3"));
  const QStringList expected[] = {
      {"/m/song.mp3", " ", " ", "01:02:05", "AVI", "", ""},
      {"/m/broken.avi", "", "", "", "", "Error", ""},
      {"/m/stream.ts", "640x480", "29.97", "Unknown", "AVI", "", ""},
  };
  for (int row = 0; row < 3; ++row) {
    QStringList cells;
    for (int column = 0; column < ListColumnCount; ++column) cells << h.Row(row)->text(column);
    QCOMPARE(cells, expected[row]);
    QCOMPARE(h.Row(row)->checkState(colFileName), Qt::Checked);
  }

  // The same file again gives a second row; earlier Progress cells are emptied.
  h.Dialogs.FilesToOpen = {"/m/song.mp3"};
  form.ButtonAddFileClick();
  QCOMPARE(form.ListView1->topLevelItemCount(), 4);
  QCOMPARE(h.Cell(1, colProgress), QString());

  // Not while a batch runs.
  form.Converting = true;
  form.ButtonAddFileClick();
  QCOMPARE(form.ListView1->topLevelItemCount(), 4);
}

// The open dialog shows the group of files the user chose last, also in the
// next run; a cancelled dialog changes nothing, and a stored group the
// filter no longer has is not offered.
void MainWindowTest::openDialogKeepsTheLastGroup() {
  // The open dialog's filter has 26 groups split by ";;", with the newer media group at index 24
  // and "All Files (*)" last.
  const QStringList groups = OpenDialogFilter().split(QStringLiteral(";;"));
  QCOMPARE(groups.size(), 26);
  QVERIFY(groups[24].startsWith(QStringLiteral("Today's Media Files (*.mkv ")));
  QCOMPARE(groups.last(), QStringLiteral("All Files (*)"));
  {
    Harness h;
    h.Converter.Probes["/m/a.mkv"] = TMediaDetails{};
    // With nothing stored yet a cancelled dialog is offered no group, and the cancel stores none.
    h.Form->ButtonAddFileClick();  // cancelled
    QCOMPARE(h.Dialogs.OfferedFilter, QString());
    h.Dialogs.FilesToOpen = {"/m/a.mkv"};
    // The group is chosen in a dialog that also opens a file; the next click, choosing no group,
    // is offered that group.
    h.Dialogs.FilterToChoose = groups[24];
    h.Form->ButtonAddFileClick();
    h.Dialogs.FilterToChoose.clear();
    h.Form->ButtonAddFileClick();
    QCOMPARE(h.Dialogs.OfferedFilter, groups[24]);
  }
  {
    // No init runs between the two blocks, so this second window reads the group the first one
    // stored, as a new run would.
    Harness h;
    h.Form->ButtonAddFileClick();
    QCOMPARE(h.Dialogs.OfferedFilter, groups[24]);
    // A stored group the filter lacks is dropped, and the dialog is offered no group.
    SettingsStore().setValue(KeyOpenDialogGroup, QStringLiteral("Old Files (*.old)"));
    h.Form->ButtonAddFileClick();
    QCOMPARE(h.Dialogs.OfferedFilter, QString());
  }
}

void MainWindowTest::addFilesStopsWhenProbeRaises() {
  Harness h;
  TForm1& form = *h.Form;
  h.Converter.Probes["/m/a.avi"] = TMediaDetails{};
  h.Converter.Probes["/m/c.avi"] = TMediaDetails{};
  // The probe of b.avi throws, so adding stops there: c.avi is never added, and AddingFiles is
  // still reset.
  h.Converter.ProbeThrowsOn = "/m/b.avi";
  h.Dialogs.FilesToOpen = {"/m/a.avi", "/m/b.avi", "/m/c.avi"};
  form.ButtonAddFileClick();
  QCOMPARE(form.ListView1->topLevelItemCount(), 1);
  QCOMPARE(h.Cell(0, colFileName), QStringLiteral("/m/a.avi"));
  QVERIFY(!form.AddingFiles);
}

void MainWindowTest::previewResumesAndReloads() {
  Harness h;
  TForm1& form = *h.Form;
  h.AddRows({"/m/0.avi", "/m/1.avi", "/m/2.avi", "/m/3.avi", "/m/4.avi", "/m/5.avi"});
  TMoviePlayer& player = *form.MoviePlayer1;

  form.ListView1->setCurrentItem(h.Row(2));
  form.ButtonPlayClick();
  QCOMPARE(player.FileName(), QStringLiteral("/m/2.avi"));
  QCOMPARE(player.Request(), TMoviePlayer::prPlaying);
  // SourceLoads counts how often a file was handed to the player, which tells resuming from
  // reloading.
  const int loads = player.SourceLoads();

  // Pause then play: the same file goes on, it is not handed over again.
  form.ButtonPauseClick();
  QVERIFY(form.PreviewPaused);
  form.ButtonPlayClick();
  QCOMPARE(player.SourceLoads(), loads);
  QCOMPARE(player.Request(), TMoviePlayer::prPlaying);
  QVERIFY(!form.PreviewPaused);

  // Pause, then another row: the preview stops; play loads the new file.
  form.ButtonPauseClick();
  form.ListView1->setCurrentItem(h.Row(5));
  // Choosing another row while paused stops the player and clears the paused state; PreviewRow
  // then follows the newly played row.
  QCOMPARE(player.Request(), TMoviePlayer::prStopped);
  QVERIFY(!form.PreviewPaused);
  form.ButtonPlayClick();
  QCOMPARE(player.FileName(), QStringLiteral("/m/5.avi"));
  QCOMPARE(player.SourceLoads(), loads + 1);
  QCOMPARE(form.PreviewRow, 5);

  // The preview pane's stop.
  form.ButtonStopClick();
  QCOMPARE(player.Request(), TMoviePlayer::prStopped);

  // No selection: play does nothing.
  form.ListView1->clearSelection();
  form.ButtonPlayClick();
  QCOMPARE(player.Request(), TMoviePlayer::prStopped);
}

// While Converting is set, pause, stop and play leave the player as it was and load nothing.
void MainWindowTest::previewIgnoredDuringBatch() {
  Harness h;
  TForm1& form = *h.Form;
  h.AddRows({"/m/0.avi"});
  form.ListView1->setCurrentItem(h.Row(0));
  form.ButtonPlayClick();
  form.Converting = true;
  form.ButtonPauseClick();
  QCOMPARE(form.MoviePlayer1->Request(), TMoviePlayer::prPlaying);
  form.ButtonStopClick();
  QCOMPARE(form.MoviePlayer1->Request(), TMoviePlayer::prPlaying);
  const int loads = form.MoviePlayer1->SourceLoads();
  form.ButtonPlayClick();
  QCOMPARE(form.MoviePlayer1->SourceLoads(), loads);
  // Converting is cleared again before the harness goes away.
  form.Converting = false;
}

void MainWindowTest::menusLockedDuringBatch() {
  Harness h;
  TForm1& form = *h.Form;
  QTemporaryDir out;
  form.EditOutputFolder->setText(out.path());
  h.AddRows({"/m/0.avi"});
  form.ButtonConvertClick();
  QVERIFY(form.Converting);
  // During a batch the list, format and sliders are locked; Stop and the folder button stay
  // usable.
  QVERIFY(form.MenusLocked());
  for (QWidget* control : std::initializer_list<QWidget*>{form.ButtonAddFile, form.ButtonClear, form.ButtonRemove,
                                                          form.ButtonConvert, form.ComboOutputFormat,
                                                          form.ComboVideoSize, form.ComboAudioChannels, form.TrackBar1})
    QVERIFY2(!control->isEnabled(), qPrintable(control->objectName()));
  QVERIFY(form.ButtonStopConvert->isEnabled());
  QVERIFY(form.ButtonBrowseForFolder->isEnabled());
  // The menus keep their look.
  QVERIFY(form.MenuFile->menuAction()->isEnabled());

  // A click on the menu bar opens nothing.
  QTest::mouseClick(form.menuBar(), Qt::LeftButton, {},
                    form.menuBar()->actionGeometry(form.MenuFile->menuAction()).center());
  QVERIFY(!form.MenuFile->isVisible());
}

void MainWindowTest::helpAndAbout() {
  Harness h;
  TForm1& form = *h.Form;
  form.OpenHelpFileClick();
  QVERIFY(h.Dialogs.OpenedDocument.endsWith(QStringLiteral("/help.html")));
  QVERIFY(h.Dialogs.Messages.isEmpty());
  // With DocumentOpens false the help page does not open, and one message ends with the page's
  // path.
  h.Dialogs.DocumentOpens = false;
  form.OpenHelpFileClick();
  QCOMPARE(h.Dialogs.Messages.size(), 1);
  // Without a browser the message says where the page is.
  QVERIFY(h.Dialogs.Messages.first().endsWith(h.Dialogs.OpenedDocument));
  form.AboutClick();
  form.SetAdditionalOptionsClick();
  // About and Set Additional Options each count as one modal dialog.
  QCOMPARE(h.Dialogs.ModalDialogs, 2);
}

void MainWindowTest::keyboardAndHints() {
  Harness h;
  TForm1& form = *h.Form;
  const struct {
    QAction* action;
    QKeySequence key;
  } keys[] = {{form.ActionAddFile, QKeySequence(Qt::CTRL | Qt::Key_O)},
              {form.ActionAddFolder, QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_O)},
              {form.ActionGoConvert, QKeySequence(Qt::CTRL | Qt::Key_Return)},
              {form.ActionRemoveKey, QKeySequence(Qt::Key_Delete)},
              {form.ActionStopKey, QKeySequence(Qt::Key_Escape)},
              {form.ActionPauseKey, QKeySequence(Qt::Key_F6)},
              {form.ActionOpenHelpFile, QKeySequence(Qt::Key_F1)}};
  // Each listed action must carry exactly this shortcut.
  for (const auto& k : keys) QCOMPARE(k.action->shortcut(), k.key);
  for (QToolButton* button : {form.ButtonAddFile, form.ButtonRemove, form.ButtonClear, form.ButtonStopConvert,
                              form.ButtonPauseBatch, form.ButtonConvert})
    QVERIFY(!button->toolTip().isEmpty());
  // A long path keeps its file name in view, and the name column takes the
  // room the other columns leave.
  QCOMPARE(form.ListView1->textElideMode(), Qt::ElideLeft);
  QCOMPARE(form.ListView1->header()->sectionResizeMode(colFileName), QHeaderView::Stretch);
  // Events are processed after the resize so the stretched name column takes the new width before
  // it is measured.
  form.resize(1400, form.height());
  QCoreApplication::processEvents();
  QVERIFY(form.ListView1->columnWidth(colFileName) > 600);
  // The empty list says how to fill it.
  QVERIFY(form.ListHint->isVisible());
  QCOMPARE(form.ListHint->text(), QStringLiteral("Add files with Ctrl+O or drop them here"));

  // Esc asks only during a batch; Delete removes the selected rows.
  QTemporaryDir out;
  form.EditOutputFolder->setText(out.path());
  h.AddRows({"/m/a.avi", "/m/b.avi"});
  QVERIFY(!form.ListHint->isVisible());
  QCOMPARE(h.Row(0)->toolTip(colFileName), QStringLiteral("/m/a.avi"));
  // The duration's tooltip gives seconds with two decimals.
  QCOMPARE(h.Row(0)->toolTip(colDuration), QStringLiteral("2.00 s"));
  // Without a batch Esc asks no question.
  form.ActionStopKey->trigger();
  QVERIFY(h.Dialogs.Questions.isEmpty());
  form.ListView1->setCurrentItem(h.Row(1));
  form.ActionRemoveKey->trigger();
  QCOMPARE(form.ListView1->topLevelItemCount(), 1);
  form.ActionGoConvert->trigger();
  QVERIFY(form.BatchRunning());
  // Answering no to the question leaves the batch running.
  h.Dialogs.AnswerYes = false;
  form.ActionStopKey->trigger();
  QCOMPARE(h.Dialogs.Questions, QStringList({"Stop all conversions?"}));
  QVERIFY(form.BatchRunning());

  // Esc that closes a pop-up or a dialog does not reach Stop.
  form.PopupList->popup(form.ListView1->mapToGlobal(QPoint(10, 10)));
  QVERIFY(form.PopupList->isVisible());
  QVERIFY(!form.StopKeyMayAct());
  form.ActionStopKey->trigger();
  form.PopupList->close();
  QDialog dialog(&form);
  dialog.setModal(true);
  dialog.show();
  QVERIFY(!form.StopKeyMayAct());
  form.ActionStopKey->trigger();
  dialog.close();
  QCOMPARE(h.Dialogs.Questions.size(), 1);
  QVERIFY(form.StopKeyMayAct());
}
