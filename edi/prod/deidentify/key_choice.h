#pragma once

#include <QString>

#include <memory>

#include "edi/deidentify/key.h"

namespace edi::gui {

// The key the window's runs use, if any, and its file. The file's path (never the key) is
// kept in the program's settings, so that the choice holds across starts.
class KeyChoice {
 public:
  // The choice that the settings hold; a saved key file that can no longer be used leaves
  // the choice off, with the reason in error().
  static KeyChoice restore();

  // Uses the key in the file at path from now on. Returns the reason when it cannot be
  // used, with the choice as it was.
  QString use(const QString& path);
  // Makes a new key file at path, where nothing may stand, and uses it.
  QString make(const QString& path);
  // Random replacements again.
  void off();

  std::shared_ptr<const deidentify::Key> key() const { return key_; }
  // "FILE, fingerprint 1a2b3c4d5e6f7a8b" for the key in use, or "Off: random replacements".
  QString describe() const;
  // The same in short: "FILE (1a2b3c4d5e6f7a8b)", or "none".
  QString brief() const;
  // Why the saved key file could not be used at the start; empty when it could.
  const QString& error() const { return error_; }

 private:
  // The key that reading or making the file at path gave, in use from now on; after an
  // error, its text, with the choice as it was.
  QString take(const deidentify::Error& err, const QString& path, std::shared_ptr<const deidentify::Key> key);
  void save() const;

  QString path_;
  std::shared_ptr<const deidentify::Key> key_;
  QString error_;
};

}  // namespace edi::gui
