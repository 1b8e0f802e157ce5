#pragma once

#include <QDir>
#include <QFile>
#include <QString>
#include <QStringList>

#include <string>
#include <vector>

#include "support/interchange.h"

namespace edi::gui::test {

inline const std::string kGroup = "GS*HC*SUBMITTER*RECEIVER*20180315*1407*1*X*005010X222A1";
inline const std::string kData = "NM1*IL*1*DOE*JANE****MI*123456789";

// An interchange of `segments` segments, ISA included, at dir/name; empty when it cannot be written.
inline QString writeInterchange(const QDir& dir, const QString& name, int segments) {
  std::vector<std::string> body{kGroup};
  body.resize(segments - 1, kData);
  const std::string bytes = testkit::Interchange(body);
  const QString path = dir.filePath(name);
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly) || file.write(bytes.data(), qint64(bytes.size())) < 0) return {};
  return path;
}

// The files in dir whose names begin with stem.
inline QStringList named(const QDir& dir, const QString& stem) {
  return dir.entryList({stem + u'*'}, QDir::Files | QDir::System);
}

}  // namespace edi::gui::test
