#pragma once

#include <QApplication>
#include <QByteArrayList>

#include <memory>
#include <optional>

namespace edi::gui {

// Answers --help and --version on standard output before the window system is reached, so
// that they work where no display is. Empty when neither was asked for.
std::optional<int> answerWithoutDisplay(int argc, char* argv[]);

// The application. When no display can be opened, the process ends with status 1 and one
// line on standard error, where Qt would abort with a page of text.
std::unique_ptr<QApplication> openApplication(int& argc, char* argv[]);

// Once the application has taken Qt's own options (-platform, -style, ...) out of argv:
// answers --help-all, and refuses an option the program does not know with status 2. Empty
// when the command line asks for the window.
std::optional<int> answerCommandLine();

// The files named on the command line, byte for byte as the system passed them: every
// argument that is not an option, and every one after "--".
QByteArrayList commandLineFiles(int argc, char* argv[]);

}  // namespace edi::gui
