#include "app/AboutBox.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QStyle>
#include <QVBoxLayout>

namespace vx {

TAboutBox::TAboutBox(QWidget* parent) : QDialog(parent) {
  setWindowTitle(QStringLiteral("About"));
  auto* layout = new QVBoxLayout(this);
  auto* name = new QLabel(QStringLiteral("<h2>Vexlune</h2>"), this);
  name->setAlignment(Qt::AlignCenter);
  auto* version = new QLabel(QStringLiteral("Version %1").arg(QLatin1String(ProgramVersion)), this);
  version->setAlignment(Qt::AlignCenter);
  auto* purpose = new QLabel(QStringLiteral("A batch converter for video and audio files.\n"
                                            "Copyright \u00A9 Orsavel"),
                             this);
  purpose->setAlignment(Qt::AlignCenter);
  layout->addWidget(name);
  layout->addWidget(version);
  layout->addWidget(purpose);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
  // Close emits rejected, so routing it to reject ends the dialog with the Rejected result.
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  layout->addWidget(buttons);
  // expandedTo keeps the larger of each side, so the dialog is never smaller than 320 x 180, and
  // it cannot be resized.
  setFixedSize(sizeHint().expandedTo(QSize(320, 180)));
}

}  // namespace vx
