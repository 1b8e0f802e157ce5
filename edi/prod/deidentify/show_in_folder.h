#pragma once

#include <QString>

namespace edi::gui {

// Opens the system's file manager on the folder of file, with file selected where the file
// manager can do that: Explorer on Windows, the file manager of the desktop over D-Bus
// (org.freedesktop.FileManager1) on Linux, else the folder alone. Never waits for it.
void showInFolder(const QString& file);

}  // namespace edi::gui
