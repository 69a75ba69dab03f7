// The menu items that open other windows: the additional options, the help
// page and the about box.
#include <QFileInfo>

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
  if (!QFileInfo::exists(path)) {
    Dialogs.ShowMessage(this,
                        QStringLiteral("The help page is missing. It belongs at:\n%1\n"
                                       "Please re-install this software.")
                            .arg(path),
                        miInformation);
    return;
  }
  // No browser on this desktop: say where the page is, to open it by hand.
  if (!Dialogs.OpenDocument(path))
    Dialogs.ShowMessage(this,
                        QStringLiteral("No web browser could be started to show the help page.\n"
                                       "You can open it yourself:\n%1")
                            .arg(path),
                        miInformation);
}

void TForm1::AboutClick() {
  TAboutBox about(this);
  Dialogs.ShowModal(about);
}

}  // namespace vx
