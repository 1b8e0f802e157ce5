#include "run_task.h"

#include "path_bridge.h"

namespace edi::gui {

RunOutcome runFiles(const QByteArrayList& files, const deidentify::Options& opt, const FileWriter& write,
                    deidentify::CancelChannel& stopper, const std::function<void(const ListItem&)>& addRow) {
  for (const QByteArray& file : files) {
    const deidentify::WriteResult written = write(file.toStdString(), opt, &stopper);
    // A cancel is not a failure: the run ends quietly, and the cancelled file gets no row.
    if (written.err.Is(deidentify::ErrCancel)) break;
    // Named by the whole path, as the command line names its errors: after a drop from
    // several folders a bare name may fit more than one file.
    if (!written.err.ok()) {
      return {pathFromCore(file.toStdString()) + ": " + textFromCore(written.err.message()), true};
    }
    addRow(ListItem{pathFromCore(written.fileOut), written.count,
                    QString::fromStdString(deidentify::KeptNote(written.review))});
  }
  return {QStringLiteral("Finished."), false};
}

}  // namespace edi::gui
