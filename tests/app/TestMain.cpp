// Runs every test class of the window with the settings store redirected
// into a temporary folder, on the offscreen platform.
#include <QApplication>
#include <QLoggingCategory>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include "AppTests.h"
#include "LauncherTest.h"
#include "SingleInstanceTest.h"
#include "binding/NumberLocale.h"

#if defined(__SANITIZE_ADDRESS__)
// The preview's sound stack (a JACK client thread brought in by the
// multimedia framework) leaves a thread's dynamic TLS descriptor that
// LeakSanitizer cannot read at exit: it stops with "Tracer caught signal
// 11" instead of reporting. The window keeps none of its objects in
// thread-local storage, so this program's leak check skips TLS.
extern "C" const char* __lsan_default_options() { return "use_tls=0"; }
#endif

int main(int argc, char* argv[]) {
  qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
  QApplication application(argc, argv);
  vx::KeepNumbersInCLocale();
  QStandardPaths::setTestModeEnabled(true);
  // The preview's player complains about the missing sound server; the
  // tests never play anything.
  QLoggingCategory::setFilterRules(QStringLiteral("qt.multimedia.*=false"));
  QTemporaryDir settingsFolder;
  if (!settingsFolder.isValid()) return 1;
  QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settingsFolder.path());
  QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, settingsFolder.path());

  int failures = 0;
  {
    RowCellsTest test;
    failures += QTest::qExec(&test, argc, argv);
  }
  {
    MainWindowTest test;
    failures += QTest::qExec(&test, argc, argv);
  }
  {
    SettingsTest test;
    failures += QTest::qExec(&test, argc, argv);
  }
  {
    SingleInstanceTest test;
    failures += QTest::qExec(&test, argc, argv);
  }
  {
    LauncherTest test;
    failures += QTest::qExec(&test, argc, argv);
  }
  {
    BatchRunnerTest test;
    failures += QTest::qExec(&test, argc, argv);
  }
  {
    ConverterServiceTest test;
    failures += QTest::qExec(&test, argc, argv);
  }
  {
    BatchTest test;
    failures += QTest::qExec(&test, argc, argv);
  }
  {
    WindowFaultsTest test;
    failures += QTest::qExec(&test, argc, argv);
  }
  {
    PresetAndPreviewTest test;
    failures += QTest::qExec(&test, argc, argv);
  }
  {
    QualityTest test;
    failures += QTest::qExec(&test, argc, argv);
  }
  return failures == 0 ? 0 : 1;
}
