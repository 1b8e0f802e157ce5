/*
 * Keeps the chosen key in step with the path saved in the settings. Reading a key file and making
 * one both end in take(), which changes and saves the choice only on success. An empty saved path
 * stands for no key.
 */
#include "key_choice.h"

#include <QFileInfo>

#include "path_bridge.h"
#include "program_settings.h"

namespace edi::gui {
namespace {

const QString kKeyFileSetting = QStringLiteral("consistentReplacements/keyFile");

}  // namespace

KeyChoice KeyChoice::restore() {
  KeyChoice choice;
  const QString saved = programSettings()->value(kKeyFileSetting).toString();
  // A failure leaves the saved path as it is, so the next start tries the file again.
  if (!saved.isEmpty()) choice.error_ = choice.use(saved);
  return choice;
}

QString KeyChoice::use(const QString& path) {
  std::shared_ptr<const deidentify::Key> read;
  const deidentify::Error err = deidentify::Key::Load(pathToCore(path).toStdString(), read);
  return take(err, path, std::move(read));
}

QString KeyChoice::make(const QString& path) {
  std::shared_ptr<const deidentify::Key> made;
  const deidentify::Error err = deidentify::Key::Create(pathToCore(path).toStdString(), made);
  return take(err, path, std::move(made));
}

QString KeyChoice::take(const deidentify::Error& err, const QString& path, std::shared_ptr<const deidentify::Key> key) {
  if (!err.ok()) return textFromCore(err.message());
  path_ = path;
  key_ = std::move(key);
  save();
  return {};
}

void KeyChoice::off() {
  path_.clear();
  key_.reset();
  save();
}

QString KeyChoice::describe() const {
  if (!key_) return QStringLiteral("Off: random replacements");
  // One arg() call for both values: with two, a file name that holds %2 would have the fingerprint
  // put into it.
  return QStringLiteral("%1, fingerprint %2")
      .arg(QFileInfo(path_).fileName(), QString::fromStdString(key_->Fingerprint()));
}

QString KeyChoice::brief() const {
  if (!key_) return QStringLiteral("none");
  return QStringLiteral("%1 (%2)").arg(QFileInfo(path_).fileName(), QString::fromStdString(key_->Fingerprint()));
}

void KeyChoice::save() const { programSettings()->setValue(kKeyFileSetting, path_); }

}  // namespace edi::gui
