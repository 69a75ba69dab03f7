/*
 * Copies the stored choices into the window's controls and writes the controls back. LoadSettings
 * reads the four optional check boxes and the simultaneous count independently. It then reads the
 * output format, overwrite, drop-down count and zoom in sequence, and at the first value it cannot
 * read it saves every control as it stands. Values loaded before that point are already in the
 * controls, so the save keeps them. Check boxes are stored as 1 or 0, and lists are stored by
 * index.
 */
#include "app/Settings.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QSettings>
#include <QSpinBox>
#include <optional>
#include <utility>

namespace vx {

namespace {

// The stored names, shared by loading and saving; a renamed key reads as missing, which makes
// LoadSettings rewrite the whole set.
const QString KeyOutputFolder = QStringLiteral("Output Folder");
const QString KeyOutputFormat = QStringLiteral("ComboOutputFormat");
const QString KeyOverwrite = QStringLiteral("Overwrite");
const QString KeyDropDownItems = QStringLiteral("DropDownItems");
const QString KeyLetterBox = QStringLiteral("LetterBox");
const QString KeySimultaneous = QStringLiteral("Simultaneous Conversions");
const QString KeyKeepDates = QStringLiteral("Keep Dates");
const QString KeyAutoDeinterlace = QStringLiteral("Deinterlace Automatically");
const QString KeyKeepFolders = QStringLiteral("Keep Folder Structure");
const QString KeyMeasureQuality = QStringLiteral("Measure Quality");

// A stored integer, or none when it is missing or not an integer.
std::optional<int> ReadInteger(const QSettings& store, const QString& name) {
  // A stored text such as "abc" fails toInt and counts as missing, just like an absent key.
  if (!store.contains(name)) return std::nullopt;
  bool ok = false;
  const int value = store.value(name).toInt(&ok);
  if (!ok) return std::nullopt;
  return value;
}

// Selects a stored index when it names an item; anything else leaves the
// list as it is (an index past the end would leave it without a selection).
void SelectStoredIndex(QComboBox* list, int index) {
  if (index >= 0 && index < list->count()) list->setCurrentIndex(index);
}

}  // namespace

void LoadSettings(const TSettingControls& controls) {
  QSettings store = SettingsStore();
  controls.OutputFolder->setText(store.value(KeyOutputFolder).toString());
  // Outside the chain below: its absence must not rewrite the other values.
  // A count past this machine's cores (settings of another machine) is
  // brought into the spin box's range.
  if (controls.Simultaneous)
    if (const auto simultaneous = ReadInteger(store, KeySimultaneous); simultaneous && *simultaneous > 0)
      controls.Simultaneous->setValue(*simultaneous);
  // Each box is read on its own. A missing or unreadable value leaves that box as it is without
  // triggering a save, and a null pointer skips it.
  for (const auto& [box, key] : {std::pair{controls.KeepDates, KeyKeepDates},
                                 {controls.AutoDeinterlace, KeyAutoDeinterlace},
                                 {controls.KeepFolders, KeyKeepFolders},

                                 {controls.MeasureQuality, KeyMeasureQuality}})
    if (box)
      if (const auto on = ReadInteger(store, key)) box->setChecked(*on != 0);

  // From here on the order matters. If the overwrite value is missing, for example, the format is
  // already selected, Overwrite, DropDownItems and the zoom keep their current states, and all of
  // them are saved.
  const auto outputFormat = ReadInteger(store, KeyOutputFormat);
  if (!outputFormat) return SaveSettings(controls);
  SelectStoredIndex(controls.OutputFormat, *outputFormat);

  const auto overwrite = ReadInteger(store, KeyOverwrite);
  if (!overwrite) return SaveSettings(controls);
  controls.Overwrite->setChecked(*overwrite != 0);

  const auto dropDownItems = ReadInteger(store, KeyDropDownItems);
  if (!dropDownItems) return SaveSettings(controls);
  // A negative stored count is ignored but does not trigger a save.
  if (*dropDownItems >= 0) controls.DropDownItems->setValue(*dropDownItems);

  const auto letterBox = ReadInteger(store, KeyLetterBox);
  if (!letterBox) return SaveSettings(controls);
  SelectStoredIndex(controls.VideoZoom, *letterBox);
}

void SaveSettings(const TSettingControls& controls) {
  QSettings store = SettingsStore();
  // The output folder and the four required values are written unconditionally; only the optional
  // controls are checked for null.
  store.setValue(KeyOutputFolder, controls.OutputFolder->text());
  store.setValue(KeyOutputFormat, controls.OutputFormat->currentIndex());
  store.setValue(KeyOverwrite, controls.Overwrite->isChecked() ? 1 : 0);
  store.setValue(KeyDropDownItems, controls.DropDownItems->value());
  store.setValue(KeyLetterBox, controls.VideoZoom->currentIndex());
  if (controls.Simultaneous) store.setValue(KeySimultaneous, controls.Simultaneous->value());
  if (controls.KeepDates) store.setValue(KeyKeepDates, controls.KeepDates->isChecked() ? 1 : 0);
  if (controls.AutoDeinterlace) store.setValue(KeyAutoDeinterlace, controls.AutoDeinterlace->isChecked() ? 1 : 0);
  if (controls.KeepFolders) store.setValue(KeyKeepFolders, controls.KeepFolders->isChecked() ? 1 : 0);
  if (controls.MeasureQuality) store.setValue(KeyMeasureQuality, controls.MeasureQuality->isChecked() ? 1 : 0);
  store.sync();
}

// A fresh object on each call; every caller opens the same store.
QSettings SettingsStore() { return QSettings(QStringLiteral("Orsavel"), QStringLiteral("Vexlune")); }

}  // namespace vx
