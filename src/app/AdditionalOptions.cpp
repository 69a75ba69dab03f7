/*
 * Supplies the default count of simultaneous conversions and builds the Additional Options dialog.
 * The constructor makes every control, sets its range, default and tooltip, then places the
 * controls in a General group and a Video group above a right-aligned Done button. Controls are
 * made without a parent and become the dialog's children through the layouts set on the groups and
 * on the dialog. Done accepts the dialog; changes to the drop-down count and the aspect index are
 * re-emitted as the dialog's own signals, and the other controls are only read by the dialog's
 * owner.
 */
#include "app/AdditionalOptions.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>
#include <algorithm>
#include <thread>

namespace vx {

// Half the cores, rounded down, but at least one: 8 cores give 4, 3 give 1, and 1 core gives 1
// because 1 / 2 is 0.
int DefaultSimultaneousConversions(int cores) { return std::max(1, cores / 2); }

// hardware_concurrency may return 0 when the count is unknown; max turns that into 1, so ranges
// built on this value never end below their start.
int MachineCores() { return static_cast<int>(std::max(1u, std::thread::hardware_concurrency())); }

// The flags keep the dialog above other windows, with only a title and a close button, and ask for
// a fixed-size frame on Windows.
TForm4::TForm4(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowStaysOnTopHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                          Qt::MSWindowsFixedSizeDialogHint),
      CheckBoxOverwrite(new QCheckBox(QStringLiteral("Overwrite Existing File With The Same Name"))),
      SpinEditDropDownItems(new QSpinBox),
      SpinEditSimultaneous(new QSpinBox),
      ComboVideoZoom(new QComboBox),
      ComboAspectRatio(new QComboBox),
      CheckBoxKeepDates(new QCheckBox(QStringLiteral("Keep the source's date on converted files"))),
      CheckBoxAutoDeinterlace(new QCheckBox(QStringLiteral("Deinterlace automatically"))),
      CheckBoxKeepFolders(new QCheckBox(QStringLiteral("Keep the folder structure"))),
      CheckBoxMeasureQuality(new QCheckBox(QStringLiteral("Measure the quality of converted videos"))),
      ButtonDone(new QPushButton(QStringLiteral("Done"))) {
  setWindowTitle(QStringLiteral("Additional Options"));
  // Five rows more than the described layout: the dialog grows by them.
  setFixedSize(427, 463);
  CheckBoxKeepFolders->setToolTip(
      QStringLiteral("Files added with Add Folder are converted into the same subfolders under the output folder"));
  CheckBoxKeepDates->setChecked(true);
  CheckBoxKeepDates->setToolTip(QStringLiteral("Converted files get the modification time of their source"));
  CheckBoxAutoDeinterlace->setChecked(true);
  CheckBoxMeasureQuality->setChecked(true);
  CheckBoxMeasureQuality->setToolTip(
      QStringLiteral("After each video is done, its pictures are compared with the source's (SSIM and PSNR) "
                     "while the next file converts; the result is in the row's tooltip and log"));
  CheckBoxAutoDeinterlace->setToolTip(
      QStringLiteral("Interlaced recordings (broadcasts, camcorders) come out without combing"));

  SpinEditDropDownItems->setRange(26, 47);
  SpinEditDropDownItems->setValue(27);
  // The range is set before the value, so the default is not clamped by the spin box's initial
  // range; since max(1, cores / 2) never exceeds cores, the default always fits inside it.
  SpinEditSimultaneous->setRange(1, MachineCores());
  SpinEditSimultaneous->setValue(DefaultSimultaneousConversions(MachineCores()));
  SpinEditSimultaneous->setToolTip(
      QStringLiteral("How many files of a batch are converted at the same time.\n"
                     "At most %1, one per processor core of this computer: more files at once would only share "
                     "the same cores and finish no sooner.")
          .arg(MachineCores()));
  ComboVideoZoom->addItems({QStringLiteral("None"), QStringLiteral("LetterBox")});
  ComboVideoZoom->setCurrentIndex(0);
  ComboAspectRatio->addItems(
      {QStringLiteral("Original"), QStringLiteral("4:3 (Standard"), QStringLiteral("16:9 (Wide Screen)")});
  ComboAspectRatio->setCurrentIndex(0);

  auto* general = new QGroupBox(QStringLiteral(" General Options "));
  auto* generalLayout = new QGridLayout(general);
  // Check boxes span both columns (row, column, 1 row, 2 columns); each label and spin box pair
  // takes one column each.
  generalLayout->addWidget(CheckBoxOverwrite, 0, 0, 1, 2);
  generalLayout->addWidget(new QLabel(QStringLiteral("Drop Down Items in Output Format List")), 1, 0);
  generalLayout->addWidget(SpinEditDropDownItems, 1, 1);
  generalLayout->addWidget(new QLabel(QStringLiteral("Simultaneous conversions")), 2, 0);
  generalLayout->addWidget(SpinEditSimultaneous, 2, 1);
  generalLayout->addWidget(CheckBoxKeepDates, 3, 0, 1, 2);
  generalLayout->addWidget(CheckBoxKeepFolders, 4, 0, 1, 2);
  generalLayout->addWidget(CheckBoxMeasureQuality, 5, 0, 1, 2);

  auto* video = new QGroupBox(QStringLiteral(" Video Options "));
  auto* videoLayout = new QGridLayout(video);
  videoLayout->addWidget(new QLabel(QStringLiteral("Video Zoom : ")), 0, 0);
  videoLayout->addWidget(ComboVideoZoom, 0, 1);
  videoLayout->addWidget(new QLabel(QStringLiteral("Aspect Ratio : ")), 1, 0);
  videoLayout->addWidget(ComboAspectRatio, 1, 1);
  videoLayout->addWidget(CheckBoxAutoDeinterlace, 2, 0, 1, 2);
  // Only column 1 stretches, so the combo boxes take the spare width and the labels keep their
  // own.
  videoLayout->setColumnStretch(1, 1);

  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(ButtonDone);

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(general);
  layout->addWidget(video);
  // The stretch between the groups and the buttons takes any spare height, so Done stays at the
  // bottom of the fixed-size dialog.
  layout->addStretch();
  layout->addLayout(buttons);

  connect(ButtonDone, &QPushButton::clicked, this, &QDialog::accept);
  // The owner connects to the dialog's signals, not to these controls; each change is re-emitted
  // with the new value or index as it happens.
  connect(SpinEditDropDownItems, &QSpinBox::valueChanged, this, &TForm4::onDropDownItemsChanged);
  connect(ComboAspectRatio, &QComboBox::currentIndexChanged, this, &TForm4::onAspectChanged);
}

}  // namespace vx
