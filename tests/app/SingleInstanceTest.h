// The start-up command line and the hand-over of files between starts.
#pragma once

#include <QObject>

class SingleInstanceTest : public QObject {
  Q_OBJECT
 private slots:
  void commandLine();
  void serverNamePerSettingsFolder();
  void handOverReachesTheRunningInstance();
  void staleSocketIsReplaced();
  void oneStartListensWhateverTheRace();
  void filesWaitWhileTheWindowIsBusy();
};
