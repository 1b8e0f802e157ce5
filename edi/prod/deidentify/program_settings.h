#pragma once

#include <QSettings>

#include <memory>

namespace edi::gui {

// The program's settings: a file of the user's own, the same on every system (Windows'
// registry is not needed). It holds the key file's path, the profile and the folder of the
// last file opened; never a key, and never the four check marks, which start checked.
std::unique_ptr<QSettings> programSettings();

}  // namespace edi::gui
