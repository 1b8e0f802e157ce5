#include "edi/prod/deidentify/program.h"

#include <QApplication>

#include <cstdio>
#include <cstdlib>

#include "edi/prod/deidentify/path_bridge.h"

namespace edi::gui {

QByteArrayList commandLineFiles([[maybe_unused]] int argc, [[maybe_unused]] char* argv[]) {
  QByteArrayList files;
#ifdef Q_OS_WIN
  // There argv holds the names in the local code page, which cannot hold every name; Qt's
  // arguments come from the wide command line.
  for (const QString& arg : QCoreApplication::arguments().mid(1)) files.append(pathToCore(arg));
#else
  // argv and not QApplication::arguments(): those are text, which cannot hold a name that
  // is not UTF-8.
  for (int i = 1; i < argc; ++i) files.append(QByteArray(argv[i]));
#endif
  return files;
}

int runProgram(MainWindow& mw, const QByteArrayList& files) {
  QObject::connect(&mw, &MainWindow::closed, qApp, &QApplication::quit, Qt::QueuedConnection);
  mw.show();
  if (!files.isEmpty()) mw.acceptFiles(files);
  const int code = QApplication::exec();
  // Closing gave up on a run stuck in a read: its thread still runs the window's and the
  // core's code, so neither the window nor any static object may be destroyed under it, and
  // the window's destructor would wait for it for ever. The process ends here instead,
  // without destructors; the copy being written stays on disk as a cancelled one does. The
  // program keeps no settings or files of its own, so skipping the destructors loses nothing
  // once the standard streams are flushed.
  if (mw.workingRuns() != 0) {
    std::fflush(nullptr);
    std::_Exit(code);
  }
  return code;
}

}  // namespace edi::gui
