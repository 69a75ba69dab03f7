#include "app/SingleInstance.h"

#include <unistd.h>

#include <QCryptographicHash>
#include <QDataStream>
#include <QDir>
#include <QFileInfo>
#include <QLocalSocket>

namespace vx {

namespace {
// A start's message: this tag, then the file list. Anything else is dropped.
const QString MessageTag = QStringLiteral("vexlune-files-1");
// Far more than any real command line; a bigger message is not read.
constexpr qint64 MessageLimit = 16 * 1024 * 1024;
const char Taken = 'k';
}  // namespace

QString InstanceServerName(const QString& settingsFile) {
  const QString folder = QFileInfo(settingsFile).absolutePath();
  const QString hash =
      QString::fromLatin1(QCryptographicHash::hash(folder.toUtf8(), QCryptographicHash::Sha1).toHex().left(16));
  const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
  if (!runtime.isEmpty() && QFileInfo(runtime).isDir() && QFileInfo(runtime).isWritable())
    return QDir(runtime).filePath(QStringLiteral("vexlune-%1").arg(hash));
  return QStringLiteral("vexlune-%1-%2").arg(getuid()).arg(hash);
}

namespace {
// Beside the socket: a full path for a socket in the runtime folder, else
// the temporary folder where the library puts a socket of a plain name.
QString LockPath(const QString& serverName) {
  const QString path = serverName.contains(QLatin1Char('/')) ? serverName : QDir::temp().filePath(serverName);
  return path + QStringLiteral(".lock");
}
}  // namespace

TSingleInstance::TSingleInstance(QString serverName, QObject* parent)
    : QObject(parent), name_(std::move(serverName)), lock_(LockPath(name_)) {
  // Held for the whole run, however long: only a lock whose program no
  // longer runs is stale.
  lock_.setStaleLockTime(0);
  server_.setSocketOptions(QLocalServer::UserAccessOption);
  connect(&server_, &QLocalServer::newConnection, this, &TSingleInstance::Accept);
}

bool TSingleInstance::HandOver(const QStringList& files, int timeoutMs) {
  QLocalSocket socket;
  socket.connectToServer(name_);
  if (!socket.waitForConnected(timeoutMs)) return false;
  QByteArray message;
  QDataStream out(&message, QIODevice::WriteOnly);
  out << MessageTag << files;
  socket.write(message);
  if (!socket.waitForBytesWritten(timeoutMs)) return false;
  // The running window answers once it holds the files; without the answer
  // they may be lost, and this start opens a window of its own instead.
  if (!socket.waitForReadyRead(timeoutMs)) return false;
  char answer = 0;
  return socket.getChar(&answer) && answer == Taken;
}

bool TSingleInstance::Listen() {
  // With access options the server's socket file replaces whatever has the
  // name, a live instance's too: only the holder of the lock may listen, so
  // two starts at the same moment never take the name from each other.
  if (!lock_.isLocked() && !lock_.tryLock(0)) return false;  // alive or starting: not ours to take
  // A socket file here was left behind by a program that ended without
  // closing it.
  QLocalServer::removeServer(name_);
  if (server_.listen(name_)) return true;
  qWarning("The program cannot take files from later starts: %s", qPrintable(server_.errorString()));
  return false;
}

void TSingleInstance::Accept() {
  while (QLocalSocket* socket = server_.nextPendingConnection()) {
    connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    const auto read = [this, socket] {
      if (socket->bytesAvailable() > MessageLimit) {
        socket->abort();
        return;
      }
      QDataStream in(socket);
      in.startTransaction();
      QString tag;
      QStringList files;
      in >> tag >> files;
      if (!in.commitTransaction()) return;  // not all there yet
      if (tag != MessageTag) {
        socket->abort();
        return;
      }
      socket->putChar(Taken);
      socket->flush();
      socket->disconnectFromServer();
      if (OnFiles) OnFiles(files);
    };
    connect(socket, &QLocalSocket::readyRead, this, read);
    if (socket->bytesAvailable() > 0) read();  // came before the connection above
  }
}

TPendingFiles::TPendingFiles(std::function<bool()> busy, std::function<void(const QStringList&)> add, QObject* parent)
    : QObject(parent), busy_(std::move(busy)), add_(std::move(add)) {
  retry_.setInterval(250);
  connect(&retry_, &QTimer::timeout, this, &TPendingFiles::Flush);
}

void TPendingFiles::Add(const QStringList& files) {
  waiting_ << files;
  Flush();
}

void TPendingFiles::Flush() {
  if (waiting_.isEmpty()) {
    retry_.stop();
    return;
  }
  if (busy_()) {
    if (!retry_.isActive()) retry_.start();
    return;
  }
  retry_.stop();
  const QStringList files = std::exchange(waiting_, {});
  add_(files);
}

}  // namespace vx
