#include "single_instance.h"

#include <QDataStream>
#include <QDir>
#include <QFileInfo>
#include <QLocalSocket>
#include <QLockFile>
#include <QStandardPaths>

#include <filesystem>
#include <utility>

#ifdef Q_OS_WIN
#include <windows.h>
#endif

#include "path_bridge.h"

namespace edi::gui {
namespace {

constexpr int kConnectWait = 1000;  // ms; a program that listens takes a connection at once
constexpr int kAnswerWait = 5000;   // ms; it answers from its event loop
constexpr char kTaken = 'T';

// The path the receiving program needs: it runs in a folder of its own.
QByteArray wholePath(const QByteArray& path) {
#ifdef Q_OS_WIN
  return pathToCore(QFileInfo(pathFromCore(path.toStdString())).absoluteFilePath());
#else
  // Bytes, not text: a name need not be UTF-8.
  return QByteArray::fromStdString(std::filesystem::absolute(path.toStdString()).string());
#endif
}

}  // namespace

QString SingleInstance::userName() {
#ifdef Q_OS_WIN
  // Named pipes are seen by every user; the server admits only its own user (see listen).
  return QStringLiteral("norvale-quillmark-") + qEnvironmentVariable("USERNAME");
#else
  // A folder only the user can enter, which the system empties at each login.
  return QDir(QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation))
      .filePath(QStringLiteral("norvale-quillmark.socket"));
#endif
}

SingleInstance::SingleInstance(QString name) : name_(std::move(name)) {
  connect(&server_, &QLocalServer::newConnection, this, &SingleInstance::takeConnection);
}

bool SingleInstance::handOver(const QByteArrayList& files) {
  // Beside the socket on Linux; in the user's own temporary folder on Windows.
  const QString lockPath =
#ifdef Q_OS_WIN
      QDir::temp().filePath(QStringLiteral("norvale-quillmark.lock"));
#else
      name_ + QStringLiteral(".lock");
#endif
  QLockFile turn(lockPath);
  // Without the lock (a folder that cannot hold it) the starts may both listen: two windows,
  // as before, and never a file lost.
  const bool locked = turn.tryLock(kAnswerWait);
  if (sendFiles(name_, files)) return true;
  // A socket left by a program that ended without closing it takes no connection.
  QLocalServer::removeServer(name_);
  server_.setSocketOptions(QLocalServer::UserAccessOption);
  server_.listen(name_);  // when it cannot listen, this program runs alone
  if (locked) turn.unlock();
  return false;
}

void SingleInstance::takeConnection() {
  while (QLocalSocket* socket = server_.nextPendingConnection()) {
    connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
      QDataStream in(socket);
      in.startTransaction();
      QByteArrayList files;
      in >> files;
      if (!in.commitTransaction()) return;  // the rest is still on its way
      socket->write(&kTaken, 1);
      socket->flush();
      emit filesArrived(files);
    });
  }
}

bool sendFiles(const QString& name, const QByteArrayList& files) {
  QLocalSocket socket;
  socket.connectToServer(name);
  if (!socket.waitForConnected(kConnectWait)) return false;
  QByteArrayList whole;
  for (const QByteArray& file : files) whole.append(wholePath(file));
#ifdef Q_OS_WIN
  // The program that raises its window is not the one the user just started: Windows lets
  // it come to the front only with this one's leave.
  AllowSetForegroundWindow(ASFW_ANY);
#endif
  QDataStream out(&socket);
  out << whole;
  char answer = 0;
  return (socket.bytesToWrite() == 0 || socket.waitForBytesWritten(kAnswerWait)) &&
         socket.waitForReadyRead(kAnswerWait) && socket.read(&answer, 1) == 1 && answer == kTaken;
}

}  // namespace edi::gui
