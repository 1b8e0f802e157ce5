#pragma once

#include <QString>

#include <string>

namespace edi::gui {

// The one place where Qt text meets the core's UTF-8 strings (paths and error texts).
// Both directions go through Qt's UTF-8 codec, so the process locale never takes part.
inline std::string toCore(const QString& text) { return text.toStdString(); }
inline QString fromCore(const std::string& text) { return QString::fromStdString(text); }

}  // namespace edi::gui
