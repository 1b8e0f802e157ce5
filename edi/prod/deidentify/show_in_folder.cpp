#include "show_in_folder.h"

#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QUrl>

#ifdef Q_OS_WIN
#include <QProcess>
#else
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#endif

namespace edi::gui {
namespace {

void openFolderOf(const QString& file) {
  QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(file).absolutePath()));
}

}  // namespace

void showInFolder(const QString& file) {
#ifdef Q_OS_WIN
  // Explorer takes "/select," and the path as two arguments, the path in its own separators.
  if (!QProcess::startDetached(QStringLiteral("explorer.exe"),
                               {QStringLiteral("/select,"), QDir::toNativeSeparators(file)})) {
    openFolderOf(file);
  }
#else
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) {
    openFolderOf(file);
    return;
  }
  QDBusMessage call = QDBusMessage::createMethodCall(
      QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
      QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
  call << QStringList{QUrl::fromLocalFile(file).toString(QUrl::FullyEncoded)} << QString();
  // Asynchronous: a file manager that the bus starts first may take a while, and the window
  // must not stop meanwhile. Without one on the bus, the folder opens as any folder does.
  auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call));
  QObject::connect(watcher, &QDBusPendingCallWatcher::finished, [file](QDBusPendingCallWatcher* done) {
    if (done->isError()) openFolderOf(file);
    done->deleteLater();
  });
#endif
}

}  // namespace edi::gui
