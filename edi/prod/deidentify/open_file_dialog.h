#pragma once

#include <QFileDialog>
#include <QString>

namespace edi::gui {

// The dialog that picks one existing input file, owned by (and modal to) owner. It starts in
// the folder of the last file chosen in it, kept in the settings, else in the user's documents.
QFileDialog* newOpenFileDialog(QWidget* owner);

// Shows newOpenFileDialog and returns the chosen path, or an empty string when none was
// chosen; a chosen file's folder is where the next dialog starts.
QString chooseInputFile(QWidget* owner);

}  // namespace edi::gui
