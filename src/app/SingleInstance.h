// One window per user and settings folder: a start while the program runs
// hands its files to the running window through a local socket and ends.
#pragma once

#include <QLocalServer>
#include <QLockFile>
#include <QObject>
#include <QStringList>
#include <QTimer>

#include <functional>

namespace vx {

// The socket's name for the settings file SettingsFile: in the user's
// runtime folder when there is one (only the user can reach it), else in the
// temporary folder with the user's id in the name. Two programs with
// different settings folders (tests side by side, say) never meet.
QString InstanceServerName(const QString& settingsFile);

class TSingleInstance : public QObject {
  Q_OBJECT
 public:
  explicit TSingleInstance(QString serverName, QObject* parent = nullptr);

  // Sends Files to a running instance and waits until it has taken them.
  // False when none answers (the caller then becomes the running one).
  bool HandOver(const QStringList& files, int timeoutMs = 3000);

  // Starts taking files from later starts; a socket left behind by a
  // program that crashed is removed first. False when another instance is
  // alive or starting under the name (it holds the name's lock file for as
  // long as it runs), or the socket cannot be made.
  bool Listen();

  // Called on this object's thread with the files of each start that
  // reaches this one (possibly none: the user started the program again).
  std::function<void(const QStringList&)> OnFiles;

  const QString& ServerName() const { return name_; }

 private:
  void Accept();

  QString name_;
  QLockFile lock_;
  QLocalServer server_;
};

// Files waiting until the window can add them: Add adds at once when the
// window is not busy, else keeps them and tries again shortly (a batch or
// an adding run ends, a modal dialog closes), in the order they came.
class TPendingFiles : public QObject {
  Q_OBJECT
 public:
  TPendingFiles(std::function<bool()> busy, std::function<void(const QStringList&)> add, QObject* parent = nullptr);
  void Add(const QStringList& files);
  const QStringList& Waiting() const { return waiting_; }

 private:
  void Flush();

  std::function<bool()> busy_;
  std::function<void(const QStringList&)> add_;
  QStringList waiting_;
  QTimer retry_;
};

}  // namespace vx
