/*
 * Stores and restores the window's choices in the program's QSettings store. Lists pairs each of
 * the eight setting combo boxes with its value name, and every save and restore walks that table.
 * The top-level values hold the lists of the format shown when saving, and the FormatChoices
 * groups hold each format's own lists. Stored texts are matched against the list items, so a text
 * no longer present is skipped.
 */
#include "app/WindowSettings.h"

#include <QComboBox>
#include <QHeaderView>
#include <QSettings>
#include <QSlider>
#include <QTreeWidget>
#include <array>
#include <utility>

#include "app/AdditionalOptions.h"
#include "app/MainWindow.h"
#include "app/RowCells.h"
#include "app/Settings.h"
#include "profiles/LoudnessChoices.h"

namespace vx {

namespace {

// Names the format the top-level list values were saved for; RestoreChoices applies them only when
// it matches the format shown.
const QString KeyListsFormat = QStringLiteral("ListsFormat");
const QString KeyVolume = QStringLiteral("VolumePosition");
const QString KeyLoudness = QStringLiteral("Loudness");  // the target in LUFS; 0: off
const QString KeyAspect = QStringLiteral("AspectRatio");
const QString KeyGeometry = QStringLiteral("WindowGeometry");
const QString KeyColumns = QStringLiteral("ListColumns");
// Apart from the columns' layout: a layout stored before the list had this
// column would show it.
const QString KeyCodecsColumn = QStringLiteral("CodecsColumn");

// Each setting list with the value name that keeps its choice.
std::array<std::pair<QString, QComboBox*>, 8> Lists(const TForm1& form) {
  // The array's size of 8 must match the number of entries written here.
  return {{{QStringLiteral("VideoQuality"), form.ComboVideoBitrate},
           {QStringLiteral("VideoCodec"), form.ComboVideoCodec},
           {QStringLiteral("VideoSize"), form.ComboVideoSize},
           {QStringLiteral("Framerate"), form.ComboVideoFramerate},
           {QStringLiteral("AudioQuality"), form.ComboAudioBitrate},
           {QStringLiteral("AudioCodec"), form.ComboAudioCodec},
           {QStringLiteral("AudioChannels"), form.ComboAudioChannels},
           {QStringLiteral("SamplingRate"), form.ComboSamplingRate}}};
}

// The group of a format's choices. Catalogue texts hold "/" and other
// characters that the store reads as structure.
QString FormatGroup(const QString& format) {
  // Percent-encoding the UTF-8 bytes leaves only unreserved ASCII: "MP4 / H.264" becomes
  // "FormatChoices/MP4%20%2F%20H.264".
  return QStringLiteral("FormatChoices/") + QString::fromLatin1(format.toUtf8().toPercentEncoding());
}

}  // namespace

void KeepFormatChoices(const TForm1& form, const QString& format) {
  QSettings store = SettingsStore();
  store.beginGroup(FormatGroup(format));
  for (const auto& [name, list] : Lists(form)) {
    // A list with no selection has its value removed, so a later restore leaves that list alone
    // instead of searching for an empty text.
    if (list->currentIndex() >= 0)
      store.setValue(name, list->currentText());
    else
      store.remove(name);
  }
  store.endGroup();
}

void RestoreFormatChoices(TForm1& form, const QString& format) {
  QSettings store = SettingsStore();
  store.beginGroup(FormatGroup(format));
  for (const auto& [name, list] : Lists(form)) {
    if (!store.contains(name)) continue;
    const int index = list->findText(store.value(name).toString());
    // findText returns -1 for a text the list no longer holds, and the list then keeps its current
    // item.
    if (index >= 0) list->setCurrentIndex(index);
  }
  store.endGroup();
}

void SaveWindowSettings(const TForm1& form) {
  QSettings store = SettingsStore();
  store.setValue(KeyListsFormat, form.ComboOutputFormat->currentText());
  for (const auto& [name, list] : Lists(form)) store.setValue(name, list->currentText());
  // Also files the lists under the current format's group, so choosing that format again restores
  // them.
  KeepFormatChoices(form, form.ComboOutputFormat->currentText());
  store.setValue(KeyVolume, form.TrackBar1->value());
  // The loudness is stored as its LUFS target, not as the list index, and RestoreChoices turns it
  // back into an index.
  store.setValue(KeyLoudness, LoudnessChoiceLufs(form.ComboLoudness->currentIndex()));
  store.setValue(KeyAspect, form.Form4->ComboAspectRatio->currentIndex());
  form.SaveGoalChoice(store);
  store.setValue(KeyGeometry, form.saveGeometry());
  store.setValue(KeyColumns, form.ListView1->header()->saveState());
  store.setValue(KeyCodecsColumn, !form.ListView1->isColumnHidden(colCodecs));
  // Writes to the store at once instead of leaving it to the QSettings object's destruction.
  store.sync();
}

void RestoreChoices(TForm1& form) {
  const QSettings store = SettingsStore();
  // Without this check, choices saved for another format would be searched for in lists that hold
  // this format's items.
  if (store.value(KeyListsFormat).toString() == form.ComboOutputFormat->currentText()) {
    for (const auto& [name, list] : Lists(form)) {
      if (!store.contains(name)) continue;
      const int index = list->findText(store.value(name).toString());
      if (index >= 0) list->setCurrentIndex(index);
    }
  }
  bool ok = false;
  const int volume = store.value(KeyVolume).toInt(&ok);
  // A volume outside the slider's range is dropped rather than clamped.
  if (ok && volume >= form.TrackBar1->minimum() && volume <= form.TrackBar1->maximum())
    form.TrackBar1->setValue(volume);
  // A missing value reads as 0.0, the stored value for off.
  form.ComboLoudness->setCurrentIndex(LoudnessChoiceIndex(store.value(KeyLoudness, 0.0).toDouble()));
  const int aspect = store.value(KeyAspect).toInt(&ok);
  if (ok && aspect >= 0 && aspect < form.Form4->ComboAspectRatio->count())
    form.Form4->ComboAspectRatio->setCurrentIndex(aspect);
  form.RestoreGoalChoice(store);
}

bool RestoreGeometry(TForm1& form) {
  const QSettings store = SettingsStore();
  const QByteArray columns = store.value(KeyColumns).toByteArray();
  // With no stored state the header keeps its default column widths.
  if (!columns.isEmpty()) form.ListView1->header()->restoreState(columns);
  // The codecs column stays hidden unless it was stored as shown, which includes the first run.
  form.ListView1->setColumnHidden(colCodecs, !store.value(KeyCodecsColumn, false).toBool());
  // Runs after both the header state and the codecs column's visibility have been applied.
  form.SettleListColumns();
  const QByteArray geometry = store.value(KeyGeometry).toByteArray();
  // restoreGeometry is only tried when a geometry was stored, and its own failure also gives
  // false.
  return !geometry.isEmpty() && form.restoreGeometry(geometry);
}

}  // namespace vx
