// The menu items that open other windows: the additional options, the help
// page and the about box.
#include "app/AboutBox.h"
#include "app/AdditionalOptions.h"
#include "app/MainWindow.h"
#include "app/UserDialogs.h"
#include "binding/InstallLayout.h"

namespace vx {

namespace {
// Beside the program in a build tree, in the data folder when installed.
const char* const HelpFileName = "help.html";
}  // namespace

void TForm1::SetAdditionalOptionsClick() {
  // Its choices (overwrite, aspect) would change the batch half way.
  if (MenusLocked_) return;
  Dialogs.ShowModal(*Form4);
}

void TForm1::OpenHelpFileClick() {
  const QString path = QString::fromStdString(ProgramDataFile(HelpFileName));
  if (!Dialogs.OpenDocument(path))
    Dialogs.ShowMessage(this, QStringLiteral("The help file \"%1\" could not be opened.").arg(path),
                        miInformation);
}

void TForm1::AboutClick() {
  TAboutBox about(this);
  Dialogs.ShowModal(about);
}

}  // namespace vx
