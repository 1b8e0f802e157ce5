#include <QApplication>
#include <QFile>
#include <QIcon>

#include <cstdio>
#include <memory>
#include <optional>

#include "command_line.h"
#include "main_window.h"
#include "program.h"
#include "single_instance.h"

int main(int argc, char* argv[]) {
  if (const std::optional<int> answered = edi::gui::answerWithoutDisplay(argc, argv)) return *answered;
  // Takes Qt's own options out of argc and argv.
  const std::unique_ptr<QApplication> app = edi::gui::openApplication(argc, argv);
  if (const std::optional<int> answered = edi::gui::answerCommandLine()) return *answered;
  const QByteArrayList files = edi::gui::commandLineFiles(argc, argv);
  // "Open with" starts a process each time: a window that is open already takes the files.
  edi::gui::SingleInstance instance;
  if (instance.handOver(files)) return 0;

  // The toolbar cannot do without its images; a build that lost them must not start.
  for (const char* image : {":/icons/run.png", ":/icons/cancel.png"}) {
    if (!QFile::exists(QString::fromLatin1(image))) {
      std::fprintf(stderr, "deidentify: the toolbar image %s is missing from this build\n", image);
      return 1;
    }
  }
  // Set before the window exists, so that the window takes it as its own.
  QIcon icon;
  for (const int size : {16, 24, 32, 48, 256}) {
    icon.addFile(QStringLiteral(":/icons/app-%1.png").arg(size), QSize(size, size));
  }
  QApplication::setWindowIcon(icon);

  edi::gui::MainWindow mw;
  QObject::connect(&instance, &edi::gui::SingleInstance::filesArrived, &mw, &edi::gui::MainWindow::takeHandedFiles);
  return edi::gui::runProgram(mw, files);
}
