// The "Normalise loudness" list beside the volume slider.
#pragma once

class QComboBox;
class QSlider;
class QWidget;

namespace vx {

// A non-editable list of "Off" and the loudness targets (LoudnessChoices.h),
// "Off" chosen. Its tooltip says what normalising does; while a target is
// chosen the volume slider's tooltip says that its volume is not applied.
QComboBox* CreateLoudnessChoice(QWidget* parent, QSlider* volume);

}  // namespace vx
