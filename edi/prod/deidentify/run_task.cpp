#include "edi/prod/deidentify/run_task.h"

#include "edi/prod/deidentify/path_bridge.h"

namespace edi::gui {

RunOutcome runFiles(const QStringList& files, const deidentify::Options& opt,
                    deidentify::CancelChannel& stopper,
                    const std::function<void(const ListItem&)>& addRow) {
  for (const QString& file : files) {
    const deidentify::WriteResult written = deidentify::Write(toCore(file), opt, &stopper);
    // A cancel is not a failure: the run ends quietly, and the cancelled file gets no row.
    if (written.err.Is(deidentify::ErrCancel)) break;
    if (!written.err.ok()) return {fromCore(written.err.message()), true};
    addRow(ListItem{fromCore(written.fileOut), written.count});
  }
  return {QStringLiteral("Finished."), false};
}

}  // namespace edi::gui
