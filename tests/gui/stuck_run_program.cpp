// The program with a run that never leaves its first file and never looks at its cancel
// channel, like a read from a stalled network share. As the run gets stuck it marks the
// input (PATH.stuck) and asks the window to close; program_test checks that the process
// still ends.
#include <QApplication>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>

#include "command_line.h"
#include "main_window.h"
#include "program.h"

int main(int argc, char* argv[]) {
  QApplication app(argc, argv);
  edi::gui::MainWindow mw;
  mw.setFileWriter([&mw](const std::string& path, const edi::deidentify::Options&,
                         edi::deidentify::CancelChannel*) -> edi::deidentify::WriteResult {
    std::ofstream(path + ".stuck").flush();
    QMetaObject::invokeMethod(&mw, &edi::gui::MainWindow::closingApp, Qt::QueuedConnection);
    for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
  });
  return edi::gui::runProgram(mw, edi::gui::commandLineFiles(argc, argv));
}
