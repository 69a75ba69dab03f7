// The program: the window over the conversion service.
#include <QApplication>
#include <QFileInfo>
#include <QSettings>
#include <QThread>

#include <cstdio>
#include <memory>

#include "app/CommandLine.h"
#include "app/ConverterService.h"
#include "app/MainWindow.h"
#include "app/SingleInstance.h"
#include "app/UserDialogs.h"
#include "binding/FrameHook.h"
#include "binding/InstallLayout.h"
#include "binding/NumberLocale.h"

int main(int argc, char* argv[]) {
  if (vx::PrintInformation(argc, argv)) return 0;
  QApplication application(argc, argv);
  vx::KeepNumbersInCLocale();
  QApplication::setOrganizationName(QStringLiteral("Orsavel"));
  QApplication::setApplicationName(QStringLiteral("Vexlune"));
  QApplication::setDesktopFileName(QStringLiteral("org.orsavel.Vexlune"));

  const vx::TStartCommand command = vx::ParseStartArguments(QApplication::arguments().mid(1));
  if (!command.Error.isEmpty()) return vx::ReportUsageError(command.Error);
  for (const QString& file : command.Files)
    if (!QFileInfo::exists(file))
      std::fprintf(stderr, "vexlune: \"%s\" does not exist; it is not added.\n", qPrintable(file));

  // A running window for these settings takes the files; this start ends.
  vx::TSingleInstance instance(vx::InstanceServerName(QSettings().fileName()));
  if (instance.HandOver(command.Files)) return 0;
  if (!instance.Listen()) {
    // Lost a race to start: the other start listens in a moment.
    for (int attempt = 0; attempt < 20; ++attempt) {
      if (instance.HandOver(command.Files)) return 0;
      QThread::msleep(250);
    }
  }

  vx::SetFrameHookFolder(vx::ProgramHookFolder());
  // Declared before the window so that it outlives it.
  vx::TConverterService converter;
  vx::TQtDialogs dialogs;
  return vx::RunVexlune(converter, dialogs, [&](vx::TForm1& form) {
    // Each row converting beside another gets a component of its own.
    form.MakeConversionService = [] { return std::make_unique<vx::TConverterService>(); };
    // Files of later starts wait while the window is busy.
    instance.OnFiles = [&form](const QStringList& files) {
      form.raise();
      form.activateWindow();
      if (!files.isEmpty()) form.HandOverFiles(files);
    };
    // Added from the event loop, with the window on screen.
    if (!command.Files.isEmpty())
      QMetaObject::invokeMethod(
          &form, [&form, files = command.Files] { form.HandOverFiles(files); }, Qt::QueuedConnection);
  });
}
