#pragma once

#include <QDialog>

#include <functional>

class QLabel;

namespace edi::gui {

class KeyChoice;

// Options > Consistent Replacements: shows the key in use (its file's name and fingerprint)
// and lets the user pick a key file, make a new one, or go back to random replacements.
// Each change applies to the next run.
class KeyDialog : public QDialog {
  Q_OBJECT

 public:
  // Asks for a key file's path, an existing one or (with forNew) a new one; empty for none.
  using PathChooser = std::function<QString(QWidget* owner, bool forNew)>;

  KeyDialog(KeyChoice& choice, PathChooser choose, QWidget* parent);

 signals:
  // The key in use changed.
  void changed();

 private:
  void useFile();
  void makeFile();
  void turnOff();
  // Shows the key in use and the error of the last change, if it failed.
  void showChoice(const QString& error);

  KeyChoice& choice_;
  PathChooser choose_;
  QLabel* inUse_ = nullptr;
  QLabel* error_ = nullptr;
};

// The system's file dialog for a key file.
QString chooseKeyFile(QWidget* owner, bool forNew);

}  // namespace edi::gui
