#pragma once

#include <QFileDialog>
#include <QString>

namespace edi::gui {

// The dialog that picks one existing input file, owned by (and modal to) owner.
QFileDialog* newOpenFileDialog(QWidget* owner);

// Shows newOpenFileDialog and returns the chosen path, or an empty string when none was chosen.
QString chooseInputFile(QWidget* owner);

}  // namespace edi::gui
