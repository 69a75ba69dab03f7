// The "Additional Options" dialog: overwrite choice, drop-down length of the
// output format list, video zoom and aspect ratio. The main window owns it
// and listens to onDropDownItemsChanged and onAspectChanged. GUI thread only.
#pragma once

#include <QDialog>

class QCheckBox;
class QComboBox;
class QPushButton;
class QSpinBox;

namespace vx {

class TForm4 : public QDialog {
  Q_OBJECT

 public:
  explicit TForm4(QWidget* parent = nullptr);

  // Controls; owned by the dialog.
  QCheckBox* CheckBoxOverwrite;
  QSpinBox* SpinEditDropDownItems;  // 26 to 47, 27 at first
  QComboBox* ComboVideoZoom;        // "None", "LetterBox"
  QComboBox* ComboAspectRatio;      // "Original", "4:3 (Standard", "16:9 (Wide Screen)"
  QPushButton* ButtonDone;

 signals:
  void onDropDownItemsChanged(int value);
  void onAspectChanged(int index);
};

}  // namespace vx
