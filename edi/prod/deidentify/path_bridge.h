#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QUrl>

#include <string>

namespace edi::gui {

// The one place where Qt meets the core's strings. Paths travel through the window as the
// file system's own bytes (QFile::encodeName's encoding), from where they come in to the
// core: on Linux a name need not be UTF-8 (a Latin-1 name from an old disk), and a QString
// cannot hold such bytes, since Qt turns each into U+FFFD. They become text only to be shown.
// Error texts are UTF-8 and go through Qt's UTF-8 codec, so the process locale never takes part.
inline QString textFromCore(const std::string& text) { return QString::fromStdString(text); }
#ifdef Q_OS_WIN
// Windows names are UTF-16, which UTF-8 holds whole, and the core takes UTF-8 there; the
// local code page that QFile::encodeName uses on Windows cannot hold every name. Qt writes
// C:/...; the core gets C:\..., so that every path it names back (the copies, the errors)
// reads as Windows writes it.
inline QByteArray pathToCore(const QString& path) { return QDir::toNativeSeparators(path).toUtf8(); }
inline QString pathFromCore(const std::string& path) { return QString::fromStdString(path); }
#else
inline QByteArray pathToCore(const QString& path) { return QFile::encodeName(path); }
inline QString pathFromCore(const std::string& path) { return QFile::decodeName(QByteArray::fromStdString(path)); }
#endif

// The bytes of a local file URL's path. toLocalFile() decodes the name to text first, where
// bytes that are not UTF-8 are lost; the URL itself keeps them percent-encoded.
inline QByteArray localPath(const QUrl& url) {
#ifdef Q_OS_UNIX
  if (url.host().isEmpty()) return QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1());
#endif
  return pathToCore(url.toLocalFile());
}

}  // namespace edi::gui
