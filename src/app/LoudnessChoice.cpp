/*
 * Builds the loudness list from LoudnessChoices() and ties it to the volume slider: each change of
 * the chosen index sets the slider's tooltip when LoudnessChoiceLufs gives a nonzero target for
 * that index, and clears it otherwise.
 */
#include "app/LoudnessChoice.h"

#include <QComboBox>
#include <QSlider>

#include "profiles/LoudnessChoices.h"

namespace vx {

QComboBox* CreateLoudnessChoice(QWidget* parent, QSlider* volume) {
  auto* list = new QComboBox(parent);
  list->setEditable(false);
  list->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  list->setMinimumContentsLength(10);
  for (const TLoudnessChoice& choice : LoudnessChoices())
    list->addItem(QString::fromUtf8(choice.Text.data(), static_cast<int>(choice.Text.size())));
  list->setCurrentIndex(0);
  list->setToolTip(QStringLiteral(
      "Brings every file's sound to the loudness chosen (EBU R128): the sound is measured first, then given one "
      "gain, its true peaks kept under -1 dBTP.\nThe volume slider is not applied while a loudness is chosen, and "
      "a format that copies the sound encodes it again (FLAC).\nThe file's log gives the loudness of the source "
      "and of the output."));
  const auto showVolumeNote = [list, volume](int index) {
    volume->setToolTip(LoudnessChoiceLufs(index) != 0 ?
                           QStringLiteral("Not applied: the sound is brought to the loudness chosen instead") :
                           QString());
  };
  // The slider is the connection's context, so the handler stops being called once the slider is
  // destroyed.
  QObject::connect(list, &QComboBox::currentIndexChanged, volume, showVolumeNote);
  // The first index was set before the connection existed, so the tooltip is set here once for it.
  showVolumeNote(list->currentIndex());
  return list;
}

}  // namespace vx
