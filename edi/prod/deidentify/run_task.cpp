#include "run_task.h"

#include "path_bridge.h"

namespace edi::gui {
namespace {

// The files of a run that a failed file left undone, so that nobody takes the run for whole.
QString notProcessed(qsizetype after) {
  if (after == 0) return {};
  if (after == 1) return QStringLiteral("; 1 file after it was not processed");
  return QStringLiteral("; %1 files after it were not processed").arg(after);
}

}  // namespace

RunOutcome runFiles(const QByteArrayList& files, const deidentify::Options& opt, const FileWriter& write,
                    deidentify::CancelChannel& stopper, const std::function<void(const ListItem&)>& addRow) {
  for (qsizetype i = 0; i < files.size(); ++i) {
    const QByteArray& file = files.at(i);
    const deidentify::WriteResult written = write(file.toStdString(), opt, &stopper);
    // A cancel is not a failure: the run ends quietly, and the cancelled file gets no row.
    if (written.err.Is(deidentify::ErrCancel)) break;
    // Named by the whole path, as the command line names its errors: after a drop from
    // several folders a bare name may fit more than one file.
    if (!written.err.ok()) {
      return {pathFromCore(file.toStdString()) + ": " + textFromCore(written.err.message()) +
                  notProcessed(files.size() - i - 1),
              true};
    }
    addRow(ListItem{pathFromCore(written.fileOut), written.count,
                    QString::fromStdString(deidentify::KeptNote(written.review)), written.review,
                    QString::fromStdString(written.incomplete)});
  }
  return {QStringLiteral("Finished."), false};
}

}  // namespace edi::gui
