#pragma once

#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>

#include "edi/pkg/deidentify/deidentify.h"

namespace edi::gui {

// One row of the result list: a file written by a run.
struct ListItem {
  QString File;
  std::int64_t Count = 0;

  // The column texts: the output path, then the segment count in plain decimal.
  QStringList Text() const { return {File, QString::number(Count)}; }
};

// How a run ended: "Finished." (also after a cancel), or the text of the error that stopped it.
struct RunOutcome {
  QString msg;
  bool isErr = false;
};

// The file work of one run, on the run's own thread: Write for each path in order,
// addRow after each file written, stopping at the first error or at a cancel request
// taken from stopper.
RunOutcome runFiles(const QStringList& files, const deidentify::Options& opt,
                    deidentify::CancelChannel& stopper,
                    const std::function<void(const ListItem&)>& addRow);

}  // namespace edi::gui
