#pragma once

#include <QByteArrayList>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <string>

#include "edi/deidentify/deidentify.h"

namespace edi::gui {

// One row of the result list: a file written by a run.
struct ListItem {
  QString File;
  std::int64_t Count = 0;
  QString Kept;                 // what stayed that may tell who a person is, in words; empty when nothing did
  deidentify::Review review{};  // what stayed, counted
  QString Incomplete{};         // how the input ends short of whole, in words; empty for a whole one

  // The column texts: the output path, then the segment count in plain decimal.
  QStringList Text() const { return {File, QString::number(Count)}; }
};

// How a run ended: "Finished." (also after a cancel), or "PATH: error" for the file whose
// error stopped it, followed by "; N files after it were not processed" when any were.
struct RunOutcome {
  QString msg;
  bool isErr = false;
};

// De-identifies one file the way deidentify::Write does, which is what runs use; tests put
// a stand-in there to hold a run in the middle of a file for as long as they need.
using FileWriter = std::function<deidentify::WriteResult(const std::string& path, const deidentify::Options& opt,
                                                         deidentify::CancelChannel* stopper)>;

// The file work of one run, on the run's own thread: write for each path (in the file
// system's encoding) in order, addRow after each file written, stopping at the first error
// or at a cancel request taken from stopper.
RunOutcome runFiles(const QByteArrayList& files, const deidentify::Options& opt, const FileWriter& write,
                    deidentify::CancelChannel& stopper, const std::function<void(const ListItem&)>& addRow);

}  // namespace edi::gui
