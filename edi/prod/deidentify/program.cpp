#include "program.h"

#include <QApplication>

#include <cstdio>
#include <cstdlib>

#ifndef Q_OS_WIN
#include <QSocketNotifier>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>
#endif

namespace edi::gui {

#ifndef Q_OS_WIN
namespace {

// A signal handler may do next to nothing: it writes a byte, and the event loop does the rest.
int term_pipe[2] = {-1, -1};

void onTerm(int) {
  const char byte = 0;
  [[maybe_unused]] const ssize_t n = ::write(term_pipe[1], &byte, 1);
}

// SIGTERM, which a session that ends and `kill` send, closes the window as the user closes
// it: running files are cancelled and waited for, and the program exits with 0. Without the
// pipe the signal keeps its default and ends the process at once, as before.
void closeOnTerm(MainWindow& mw) {
  if (::pipe2(term_pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
    std::perror("deidentify: SIGTERM will end the program without closing the window");
    return;
  }
  auto* notifier = new QSocketNotifier(term_pipe[0], QSocketNotifier::Read, &mw);
  QObject::connect(notifier, &QSocketNotifier::activated, &mw, [&mw] {
    char byte = 0;
    while (::read(term_pipe[0], &byte, 1) > 0) {
    }
    mw.close();
  });
  struct sigaction action = {};
  action.sa_handler = onTerm;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  ::sigaction(SIGTERM, &action, nullptr);
}

}  // namespace
#endif

namespace {

// The window whose runs an exit from inside the event loop must stop first; null outside it.
MainWindow* windowOfTheLoop = nullptr;

// Qt's X11 platform ends the process with exit(1) when its connection to the X server breaks
// (the server ended, or xkill cut it): static objects are then destroyed while run threads
// may still use them. The runs are cancelled and waited for first, as closing does; a run
// stuck in a read ends with the process, without destructors, as after closing.
void stopRunsAtExit() {
  if (windowOfTheLoop == nullptr || windowOfTheLoop->stopRunsWithin(Runs::kStopWait)) return;
  std::fflush(nullptr);
  std::_Exit(1);
}

}  // namespace

int runProgram(MainWindow& mw, const QByteArrayList& files) {
  QObject::connect(&mw, &MainWindow::closed, qApp, &QApplication::quit, Qt::QueuedConnection);
#ifndef Q_OS_WIN
  closeOnTerm(mw);
#endif
  mw.show();
  if (!files.isEmpty()) mw.acceptFiles(files);
  // Registered once the window and the application exist, so that it runs before the statics
  // made so far are destroyed; the tables that the core builds later, on first use, are never
  // destroyed.
  static const bool registered = std::atexit(stopRunsAtExit) == 0;
  if (registered) windowOfTheLoop = &mw;
  const int code = QApplication::exec();
  windowOfTheLoop = nullptr;
  // Closing gave up on a run stuck in a read: its thread still runs the window's and the
  // core's code, so neither the window nor any static object may be destroyed under it, and
  // the window's destructor would wait for it for ever. The process ends here instead,
  // without destructors; the copy being written stays on disk as a cancelled one does. The
  // program's settings are written as they change, so skipping the destructors loses nothing
  // once the standard streams are flushed.
  if (mw.workingRuns() != 0) {
    std::fflush(nullptr);
    std::_Exit(code);
  }
  return code;
}

}  // namespace edi::gui
