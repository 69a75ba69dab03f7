// The menu items that open other windows: the additional options, the help
// page and the about box.
#include <QCoreApplication>
#include <QDir>

#include "app/AboutBox.h"
#include "app/AdditionalOptions.h"
#include "app/MainWindow.h"
#include "app/UserDialogs.h"

namespace vx {

namespace {
// Shipped beside the program.
const QString HelpFileName = QStringLiteral("help.html");
}  // namespace

void TForm1::SetAdditionalOptionsClick() {
  // Its choices (overwrite, aspect) would change the batch half way.
  if (MenusLocked_) return;
  Dialogs.ShowModal(*Form4);
}

void TForm1::OpenHelpFileClick() {
  const QString path = QDir(QCoreApplication::applicationDirPath()).filePath(HelpFileName);
  if (!Dialogs.OpenDocument(path))
    Dialogs.ShowMessage(this, QStringLiteral("The help file \"%1\" could not be opened.").arg(path),
                        miInformation);
}

void TForm1::AboutClick() {
  TAboutBox about(this);
  Dialogs.ShowModal(about);
}

}  // namespace vx
