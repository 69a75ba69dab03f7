/*
 * Builds the main window and runs the event loop. The window is made only after the codec
 * libraries load from the program's own folder; it then gets the stored settings and is centred
 * and shown. A stop signal asks it to stop and exit.
 */
#include <QApplication>
#include <QCoreApplication>
#include <QScreen>

#include "app/MainWindow.h"
#include "app/Settings.h"
#include "app/StopSignals.h"
#include "app/UserDialogs.h"

namespace vx {

std::unique_ptr<TForm1> CreateMainWindow(TConversionService& converter, TUserDialogs& dialogs) {
  // Nothing is run from the current folder at start-up: a script found
  // there could be anyone's.
  const std::string folder = QCoreApplication::applicationDirPath().toStdString();
  // On failure the user gets a message and no window is made, so RunVexlune returns 1.
  if (!converter.LoadLibraries(folder, 1)) {
    qWarning("The codec libraries could not be loaded: %s", converter.LastError().c_str());
    dialogs.ShowMessage(nullptr, QStringLiteral("Some files are missing. Please re-install this software"),
                        miInformation);
    return nullptr;
  }
  auto form = std::make_unique<TForm1>(converter, dialogs);
  LoadSettings(form->SettingControls());
  return form;
}

int RunVexlune(TConversionService& converter, TUserDialogs& dialogs, const std::function<void(TForm1&)>& shown) {
  std::unique_ptr<TForm1> form = CreateMainWindow(converter, dialogs);
  if (!form) return 1;
  // Centred on the desktop.
  if (const QScreen* screen = form->screen())
    form->move(screen->availableGeometry().center() - form->frameGeometry().center() + form->frameGeometry().topLeft());
  // The offset makes the frame's centre land on the screen's available centre, since move takes a
  // top-left position.
  form->show();
  if (shown) shown(*form);
  // Lives until exec returns, so signals reach the window for the whole run.
  TStopSignals stopSignals([window = form.get()] { window->StopThenExit(); });
  return QApplication::exec();
}

}  // namespace vx
