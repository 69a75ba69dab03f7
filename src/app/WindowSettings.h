// The window's choices kept between runs beyond the five values of
// Settings.h: the eight setting lists, the volume and the aspect of the
// format in use, the window's geometry and the file list's column widths.
// Same store (QSettings "Orsavel"/"Vexlune"), own value names. GUI thread
// only; a value that is missing or no longer names an item is skipped.
#pragma once

namespace vx {

class TForm1;

// Writes the choices as the window shows them now.
void SaveWindowSettings(const TForm1& form);

// Selects the stored list choices, volume and aspect; the list choices only
// when they were stored for the format the window shows now (the lists hold
// that format's defaults when this runs).
void RestoreChoices(TForm1& form);

// Gives the window its stored geometry and the list its column widths.
// False when none was stored (the window keeps its starting size).
bool RestoreGeometry(TForm1& form);

}  // namespace vx
