#include "LauncherTest.h"

#include <QFile>
#include <QMimeDatabase>
#include <QSet>
#include <QtTest>

#include "profiles/Catalogue.h"

using namespace vx;

namespace {

// The extensions of every group of the open dialog (".avi", ...).
QStringList AcceptedExtensions() {
  const QStringList parts = QString::fromStdString(InputFilter()).split(QLatin1Char('|'));
  QStringList extensions;
  for (int i = 1; i < parts.size(); i += 2)
    for (QString pattern : parts[i].split(QLatin1Char(';'))) {
      pattern = pattern.trimmed();
      if (pattern.startsWith(QLatin1String("*.")) && !extensions.contains(pattern.mid(1).toLower()))
        extensions << pattern.mid(1).toLower();
    }
  return extensions;
}

}  // namespace

// Every extension the open dialog accepts that the system's MIME database
// knows has one of its types in the launcher's MimeType list, so the file
// manager offers the program for it; and every listed type names files the
// dialog accepts.
void LauncherTest::mimeTypesMatchTheAcceptedFiles() {
  QFile desktop(QStringLiteral(VEXLUNE_DESKTOP_FILE));
  QVERIFY(desktop.open(QIODevice::ReadOnly | QIODevice::Text));
  QSet<QString> listed;
  while (!desktop.atEnd()) {
    const QString line = QString::fromUtf8(desktop.readLine()).trimmed();
    if (line.startsWith(QLatin1String("MimeType=")))
      for (const QString& type : line.mid(9).split(QLatin1Char(';'), Qt::SkipEmptyParts)) listed << type;
  }
  QVERIFY(!listed.isEmpty());

  const QMimeDatabase database;
  const QStringList extensions = AcceptedExtensions();
  QVERIFY(extensions.contains(QStringLiteral(".avi")));
  QStringList notOffered;
  for (const QString& extension : extensions) {
    const QList<QMimeType> types = database.mimeTypesForFileName(QStringLiteral("x") + extension);
    if (types.isEmpty()) continue;  // no type to name
    bool offered = false;
    for (const QMimeType& type : types) {
      offered = offered || listed.contains(type.name());
      for (const QString& alias : type.aliases()) offered = offered || listed.contains(alias);
    }
    if (!offered) notOffered << extension + QLatin1Char(' ') + types.first().name();
  }
  QVERIFY2(notOffered.isEmpty(), qPrintable(notOffered.join(QStringLiteral(", "))));

  QStringList foreign;
  for (const QString& name : listed) {
    const QMimeType type = database.mimeTypeForName(name);
    if (!type.isValid()) continue;  // unknown here; another system may know it
    bool accepted = false;
    for (const QString& suffix : type.suffixes())
      accepted = accepted || extensions.contains(QLatin1Char('.') + suffix.toLower());
    if (!accepted && !type.suffixes().isEmpty()) foreign << name;
  }
  QVERIFY2(foreign.isEmpty(), qPrintable(foreign.join(QStringLiteral(", "))));
}
