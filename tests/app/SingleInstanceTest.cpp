#include "SingleInstanceTest.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>
#include <cstring>
#include <thread>

#include "app/CommandLine.h"
#include "app/SingleInstance.h"

using namespace vx;

namespace {

// HandOver waits for the running instance's answer, which needs this
// thread's event loop: the start is made from a thread of its own.
bool HandOverFromAnotherThread(const QString& name, const QStringList& files) {
  std::atomic<int> result{-1};
  std::thread start([&] {
    TSingleInstance second(name);
    result = second.HandOver(files, 5000) ? 1 : 0;
  });
  while (result.load() == -1) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  start.join();
  return result.load() == 1;
}

}  // namespace

void SingleInstanceTest::commandLine() {
  const QString here = QDir::currentPath();
  TStartCommand c = ParseStartArguments({"a.mp4", "/m/b.mp3", "--", "-odd.avi", "--help"});
  QCOMPARE(c.Files, QStringList({here + "/a.mp4", "/m/b.mp3", here + "/-odd.avi", here + "/--help"}));
  QVERIFY(!c.Help && c.Error.isEmpty());
  c = ParseStartArguments({"--version", "x.avi"});
  QVERIFY(c.Version);
  c = ParseStartArguments({"--frobnicate", "x.avi"});
  QVERIFY(c.Error.contains("--frobnicate"));
}

void SingleInstanceTest::serverNamePerSettingsFolder() {
  const QString a = InstanceServerName("/home/u/.config/Orsavel/Vexlune.conf");
  QCOMPARE(InstanceServerName("/home/u/.config/Orsavel/Other.conf"), a);
  QVERIFY(InstanceServerName("/tmp/test-1/Orsavel/Vexlune.conf") != a);
}

void SingleInstanceTest::handOverReachesTheRunningInstance() {
  QTemporaryDir folder;
  const QString name = folder.filePath("instance");
  QVERIFY(!HandOverFromAnotherThread(name, {"/m/a.mp4"}));  // nobody runs yet

  TSingleInstance running(name);
  QList<QStringList> received;
  running.OnFiles = [&](const QStringList& files) { received << files; };
  QVERIFY(running.Listen());
  TSingleInstance other(name);
  QVERIFY(!other.Listen());  // alive: never taken over

  const QStringList files = {"/m/a.mp4", "/m/with blank\nand line.mp3"};
  QVERIFY(HandOverFromAnotherThread(name, files));
  QVERIFY(HandOverFromAnotherThread(name, {}));
  QTRY_COMPARE(received.size(), 2);
  QCOMPARE(received[0], files);
  QVERIFY(received[1].isEmpty());
}

void SingleInstanceTest::staleSocketIsReplaced() {
  QTemporaryDir folder;
  const QString name = folder.filePath("instance");
  // What a crashed program leaves: a bound socket file nobody listens on.
  {
    const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    QVERIFY(fd >= 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, QFile::encodeName(name).constData(), sizeof address.sun_path - 1);
    QCOMPARE(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    close(fd);
  }
  QVERIFY(QFile::exists(name));
  // And the lock file of a program that is gone.
  const pid_t gone = fork();
  if (gone == 0) _exit(0);
  QVERIFY(gone > 0);
  QCOMPARE(waitpid(gone, nullptr, 0), gone);
  {
    QFile lock(name + ".lock");
    QVERIFY(lock.open(QIODevice::WriteOnly));
    lock.write(QByteArray::number(gone) + "\nvexlune\n" + QSysInfo::machineHostName().toUtf8() + "\n");
  }
  QVERIFY(!HandOverFromAnotherThread(name, {"/m/a.mp4"}));

  TSingleInstance running(name);
  QStringList received;
  running.OnFiles = [&](const QStringList& files) { received = files; };
  QVERIFY(running.Listen());
  QVERIFY(HandOverFromAnotherThread(name, {"/m/c.avi"}));
  QTRY_COMPARE(received, QStringList({"/m/c.avi"}));
}

void SingleInstanceTest::oneStartListensWhateverTheRace() {
  QTemporaryDir folder;
  const QString name = folder.filePath("instance");
  TSingleInstance first(name);
  QVERIFY(first.Listen());
  // A start racing this one found no socket yet, and cleans up what it
  // takes for a crashed program's socket: it must not listen all the same.
  QLocalServer::removeServer(name);
  TSingleInstance second(name);
  QVERIFY(!second.Listen());
}

void SingleInstanceTest::filesWaitWhileTheWindowIsBusy() {
  bool busy = true;
  QList<QStringList> added;
  TPendingFiles pending([&] { return busy; }, [&](const QStringList& files) { added << files; });
  pending.Add({"/m/a.mp4"});
  pending.Add({"/m/b.mp3"});
  QTest::qWait(400);
  QVERIFY(added.isEmpty());
  busy = false;  // the batch ended
  QTRY_COMPARE(added.size(), 1);
  QCOMPARE(added[0], QStringList({"/m/a.mp4", "/m/b.mp3"}));
  pending.Add({"/m/c.avi"});  // not busy: at once
  QCOMPARE(added.size(), 2);
  QVERIFY(pending.Waiting().isEmpty());
}
