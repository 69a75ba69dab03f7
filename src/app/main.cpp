// The program: the window over the conversion service.
#include <QApplication>

#include "app/ConverterService.h"
#include "app/MainWindow.h"
#include "app/UserDialogs.h"

int main(int argc, char* argv[]) {
  QApplication application(argc, argv);
  QApplication::setOrganizationName(QStringLiteral("Orsavel"));
  QApplication::setApplicationName(QStringLiteral("Vexlune"));
  // Declared before the window so that it outlives it.
  vx::TConverterService converter;
  vx::TQtDialogs dialogs;
  return vx::RunVexlune(converter, dialogs);
}
