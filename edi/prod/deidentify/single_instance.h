#pragma once

#include <QByteArrayList>
#include <QLocalServer>
#include <QObject>
#include <QString>

namespace edi::gui {

// One window per user. The program that starts first listens on a local socket named for
// the user; a later start ("Open with" starts a new process each time) hands its files to
// that one and ends, instead of opening a second window on top of the first.
class SingleInstance : public QObject {
  Q_OBJECT

 public:
  // The user's own name: in the user's private runtime folder on Linux, a pipe named for
  // the user on Windows.
  static QString userName();

  explicit SingleInstance(QString name = userName());

  // Hands files (in the file system's encoding, relative to this process's folder or whole)
  // to the program that listens on the name, and says whether it took them. When none
  // listens, this one listens from now on and the answer is false. Starts made at the same
  // moment take turns, so that exactly one of them listens.
  bool handOver(const QByteArrayList& files);

 signals:
  // A later start handed over files, made whole: raise the window and run them.
  void filesArrived(const QByteArrayList& files);

 private:
  void takeConnection();

  QString name_;
  QLocalServer server_;
};

// Sends files to the program that listens on name, and waits for it to take them. False
// when none listens or it does not answer.
bool sendFiles(const QString& name, const QByteArrayList& files);

}  // namespace edi::gui
