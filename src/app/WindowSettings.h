// The window's choices kept between runs beyond the five values of
// Settings.h: the eight setting lists, the volume and the aspect of the
// format in use, the window's geometry and the file list's column widths.
// Same store (QSettings "Orsavel"/"Vexlune"), own value names. GUI thread
// only; a value that is missing or no longer names an item is skipped.
#pragma once

#include <QString>

namespace vx {

class TForm1;

// Writes the choices as the window shows them now.
void SaveWindowSettings(const TForm1& form);

// Selects the stored list choices, volume and aspect; the list choices only
// when they were stored for the format the window shows now (the lists hold
// that format's defaults when this runs).
void RestoreChoices(TForm1& form);

// Each format's own choices of the eight setting lists, kept in the store
// under the format's catalogue text, so that a format chosen again (in
// this run or a later one) shows the lists as they were left. Keep writes
// what the lists show now; Restore selects what was kept for format, where
// the lists still hold it, and leaves the rest as they are.
void KeepFormatChoices(const TForm1& form, const QString& format);
void RestoreFormatChoices(TForm1& form, const QString& format);

// Gives the window its stored geometry and the list its column widths.
// False when none was stored (the window keeps its starting size).
bool RestoreGeometry(TForm1& form);

}  // namespace vx
