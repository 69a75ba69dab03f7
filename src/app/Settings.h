// The choices kept between runs: QSettings of organisation "Orsavel",
// application "Vexlune", with the values "Output Folder",
// "ComboOutputFormat", "Overwrite", "DropDownItems" and "LetterBox", and
// "Simultaneous Conversions", "Keep Dates", "Deinterlace Automatically" and
// "Measure Quality" beside them (each read on its own: a store written before they existed
// reads the rest as before). The open dialog keeps its last file type under
// "Open Dialog File Type" (MainWindowFiles.cpp). GUI
// thread only. Errors never reach the user: a value that cannot be read
// makes LoadSettings write the whole set from the controls instead, and a
// failed write is ignored.
#pragma once

class QCheckBox;
class QComboBox;
class QLineEdit;
class QSpinBox;

#include <QSettings>

namespace vx {

// The controls that show the stored values; none is owned.
struct TSettingControls {
  QLineEdit* OutputFolder;
  QComboBox* OutputFormat;
  QCheckBox* Overwrite;
  QSpinBox* DropDownItems;
  QComboBox* VideoZoom;
  QSpinBox* Simultaneous = nullptr;  // none: not read or written
  // "Keep Dates" and "Deinterlace Automatically", read on their own like
  // "Simultaneous Conversions"; none: not read or written.
  QCheckBox* KeepDates = nullptr;
  QCheckBox* AutoDeinterlace = nullptr;
  // "Keep Folder Structure", read on its own likewise; none: not read or written.
  QCheckBox* KeepFolders = nullptr;
  // "Measure Quality", read on its own the same way; none: not read or written.
  QCheckBox* MeasureQuality = nullptr;
};

// Reads the values into the controls in the order above. A missing output
// folder reads as empty. At the first value that is missing or not a number
// the reading stops and SaveSettings writes the controls as they are; so a
// first run stores the defaults. A stored index that is negative or past the
// end of its list leaves that list's selection as it is.
void LoadSettings(const TSettingControls& controls);

void SaveSettings(const TSettingControls& controls);

// The program's settings store, shared by every part of the window that
// keeps something between runs.
QSettings SettingsStore();

}  // namespace vx
