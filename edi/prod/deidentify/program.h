#pragma once

#include <QByteArrayList>

#include "main_window.h"

namespace edi::gui {

// Shows mw, runs files as if they were dropped on its status panel (how "Open with" and a
// drop on the program's icon hand them over), and turns the event loop until closing has
// finished. Returns the exit code, or ends the process itself when a run still works then.
// Outside Windows, SIGTERM closes the window as the user would.
int runProgram(MainWindow& mw, const QByteArrayList& files);

}  // namespace edi::gui
