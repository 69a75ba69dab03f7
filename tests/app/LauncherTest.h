// The desktop launcher offers the program for the files it accepts.
#pragma once

#include <QObject>

class LauncherTest : public QObject {
  Q_OBJECT
 private slots:
  void mimeTypesMatchTheAcceptedFiles();
};
