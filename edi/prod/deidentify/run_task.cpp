#include "edi/prod/deidentify/run_task.h"

#include "edi/prod/deidentify/path_bridge.h"

namespace edi::gui {

RunOutcome runFiles(const QByteArrayList& files, const deidentify::Options& opt, const FileWriter& write,
                    deidentify::CancelChannel& stopper,
                    const std::function<void(const ListItem&)>& addRow) {
  for (const QByteArray& file : files) {
    const deidentify::WriteResult written = write(file.toStdString(), opt, &stopper);
    // A cancel is not a failure: the run ends quietly, and the cancelled file gets no row.
    if (written.err.Is(deidentify::ErrCancel)) break;
    if (!written.err.ok()) return {textFromCore(written.err.message()), true};
    addRow(ListItem{pathFromCore(written.fileOut), written.count,
                    QString::fromStdString(deidentify::KeptNote(written.review))});
  }
  return {QStringLiteral("Finished."), false};
}

}  // namespace edi::gui
