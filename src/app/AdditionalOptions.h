// The "Additional Options" dialog: overwrite choice, drop-down length of the
// output format list, the number of rows a batch converts at once, the
// source's date on outputs, video zoom, aspect ratio and deinterlacing. The main window owns it
// and listens to onDropDownItemsChanged and onAspectChanged. GUI thread only.
#pragma once

#include <QDialog>

class QCheckBox;
class QComboBox;
class QPushButton;
class QSpinBox;

namespace vx {

// The default of "Simultaneous conversions" for a machine of cores cores.
int DefaultSimultaneousConversions(int cores);
// The cores of this machine (at least 1).
int MachineCores();

class TForm4 : public QDialog {
  Q_OBJECT

 public:
  explicit TForm4(QWidget* parent = nullptr);

  // Controls; owned by the dialog.
  QCheckBox* CheckBoxOverwrite;
  QSpinBox* SpinEditDropDownItems;  // 26 to 47, 27 at first
  // 1 to the number of cores; half the cores (at least 1) at first.
  QSpinBox* SpinEditSimultaneous;
  QComboBox* ComboVideoZoom;    // "None", "LetterBox"
  QComboBox* ComboAspectRatio;  // "Original", "4:3 (Standard", "16:9 (Wide Screen)"
  // What the source has: its date on the output file, progressive pictures
  // from an interlaced source. Both on at first.
  QCheckBox* CheckBoxKeepDates;
  QCheckBox* CheckBoxAutoDeinterlace;
  // "Keep the folder structure": outputs of files added with "Add Folder"
  // go into their subfolder under the output folder. Off at first.
  QCheckBox* CheckBoxKeepFolders;
  // Each converted video is measured against its source (SSIM, PSNR) in
  // the background. On at first.
  QCheckBox* CheckBoxMeasureQuality;
  QPushButton* ButtonDone;

 signals:
  void onDropDownItemsChanged(int value);
  void onAspectChanged(int index);
};

}  // namespace vx
