// The output format list, the setting lists it fills and the volume slider.
#include <QComboBox>
#include <QLabel>
#include <QSlider>
#include <QSpinBox>
#include <QTreeWidget>

#include "app/AdditionalOptions.h"
#include "app/MainWindow.h"
#include "app/RowCells.h"
#include "app/WindowSettings.h"
#include "profiles/Catalogue.h"
#include "profiles/ProfileLists.h"

namespace vx {

namespace {

QString ToQString(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<int>(text.size())); }

// The same rules as ApplyListAction on the plain model: a text the list does
// not hold leaves no selection.
void ApplyToList(const TListAction& action, QComboBox* list) {
  switch (action.Fill) {
    case lfRefill:
      list->clear();
      for (std::string_view item : action.Items) list->addItem(ToQString(item));
      list->setCurrentIndex(list->findText(ToQString(action.Selected)));
      break;
    case lfEmpty:
      list->clear();
      break;
    case lfSelect:
      list->setCurrentIndex(list->findText(ToQString(action.Selected)));
      break;
    case lfUnchanged:
      break;
  }
}

}  // namespace

void TForm1::ApplyProfileLists(TOutputProfile profile) {
  const TProfileLists lists = ProfileLists(profile);
  ApplyToList(lists.VideoCodec, ComboVideoCodec);
  ApplyToList(lists.VideoBitrate, ComboVideoBitrate);
  ApplyToList(lists.VideoSize, ComboVideoSize);
  ApplyToList(lists.VideoFramerate, ComboVideoFramerate);
  ApplyToList(lists.AudioCodec, ComboAudioCodec);
  ApplyToList(lists.AudioBitrate, ComboAudioBitrate);
  ApplyToList(lists.SamplingRate, ComboSamplingRate);
  ApplyToList(lists.AudioChannels, ComboAudioChannels);
  ApplyToList(lists.AspectRatio, ComboAspectRatio);
}

void TForm1::ComboOutputFormatChange() {
  const std::string text = ComboOutputFormat->currentText().toStdString();
  if (IsSeparatorText(text)) {
    ComboOutputFormat->setCurrentIndex(FormatIndex);
    return;
  }
  // No selection (a stored index past the list) names no profile: nothing
  // is filled and the extension stays.
  if (const auto row = FindProfile(text)) {
    // Each format keeps its own choices: the lists of the format left are
    // kept, those of the format chosen come back as they were last left.
    if (!ListsFormat_.isEmpty()) KeepFormatChoices(*this, ListsFormat_);
    ApplyProfileLists(row->Profile);
    ListsFormat_ = ComboOutputFormat->currentText();
    RestoreFormatChoices(*this, ListsFormat_);
    CurrentExtension = ToQString(row->Extension);
    for (int index = 0; index < ListView1->topLevelItemCount(); ++index)
      ListView1->topLevelItem(index)->setText(colOutput, CurrentExtension);
  }
  ApplyDropDownCount();
  FormatIndex = ComboOutputFormat->currentIndex();
  EnableFilledLists();
}

void TForm1::EnableFilledLists() {
  if (MenusLocked_) return;
  for (QComboBox* list : {ComboVideoBitrate, ComboVideoCodec, ComboVideoSize, ComboVideoFramerate, ComboAudioBitrate,
                          ComboAudioCodec, ComboAudioChannels, ComboSamplingRate})
    list->setEnabled(list->count() > 0);
  ShowGoalState();
}

void TForm1::ComboOutputFormatDropDown() { ApplyDropDownCount(); }

void TForm1::ApplyDropDownCount() { ComboOutputFormat->setMaxVisibleItems(Form4->SpinEditDropDownItems->value()); }

void TForm1::TrackBar1Change() {
  const int position = TrackBar1->value();
  const TVolumeStep step = VolumeStep(position);
  LabelVolume->setText(step.Text.empty() ? QString::number(position) : ToQString(step.Text));
  Volume = step.Volume;
}

}  // namespace vx
