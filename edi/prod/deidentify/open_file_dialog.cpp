#include "open_file_dialog.h"

#include <memory>

namespace edi::gui {

QFileDialog* newOpenFileDialog(QWidget* owner) {
  auto* dialog = new QFileDialog(owner, QStringLiteral("Select EDI X12 file"));
  dialog->setFileMode(QFileDialog::ExistingFile);
  // Shown as "All files (*.*)" but matching "*": X12 files often have no extension, and a
  // "*.*" pattern would hide them here, where it does not on Windows. Qt's own dialog keeps
  // that label on every platform; a native one would rebuild it from the pattern.
  dialog->setOptions(QFileDialog::DontUseNativeDialog | QFileDialog::HideNameFilterDetails);
  dialog->setNameFilter(QStringLiteral("All files (*.*) (*)"));
  return dialog;
}

QString chooseInputFile(QWidget* owner) {
  const std::unique_ptr<QFileDialog> dialog(newOpenFileDialog(owner));
  if (dialog->exec() != QDialog::Accepted || dialog->selectedFiles().isEmpty()) return {};
  return dialog->selectedFiles().constFirst();
}

}  // namespace edi::gui
