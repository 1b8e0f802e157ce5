/*
 * Builds a new caller-owned QSettings on each call; values persist between calls through one
 * per-user INI file.
 */
#include "program_settings.h"

namespace edi::gui {

std::unique_ptr<QSettings> programSettings() {
  return std::make_unique<QSettings>(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Norvale Quillmark"),
                                     QStringLiteral("deidentify"));
}

}  // namespace edi::gui
