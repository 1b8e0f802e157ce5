#include "open_file_dialog.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#include <memory>

#include "program_settings.h"

namespace edi::gui {
namespace {

const QString kLastFolderSetting = QStringLiteral("openFileDialog/lastFolder");

// The folder of the last file opened, else the user's documents, else the home folder: never
// the program's own folder, which is where the system starts a dialog left to itself.
QString startFolder() {
  for (const QString& folder : {programSettings()->value(kLastFolderSetting).toString(),
                                QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation)}) {
    if (!folder.isEmpty() && QFileInfo(folder).isDir()) return folder;
  }
  return QDir::homePath();
}

}  // namespace

QFileDialog* newOpenFileDialog(QWidget* owner) {
  auto* dialog = new QFileDialog(owner, QStringLiteral("Select EDI X12 file"), startFolder());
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
  const QString chosen = dialog->selectedFiles().constFirst();
  programSettings()->setValue(kLastFolderSetting, QFileInfo(chosen).absolutePath());
  return chosen;
}

}  // namespace edi::gui
