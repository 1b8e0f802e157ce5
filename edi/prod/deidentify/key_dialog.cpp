/*
 * Builds the dialog in which a key file is picked, made or given up, and passes each request to a
 * KeyChoice held by reference, which must outlive the dialog. A button's slot asks for a path
 * where one is needed, changes the choice, shows the result and emits changed(). The path comes
 * from a function given to the constructor; chooseKeyFile() is one that opens the system's
 * dialogs.
 */
#include "key_dialog.h"

#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "key_choice.h"

namespace edi::gui {

KeyDialog::KeyDialog(KeyChoice& choice, PathChooser choose, QWidget* parent)
    : QDialog(parent), choice_(choice), choose_(std::move(choose)) {
  setObjectName(QStringLiteral("keyDialog"));
  setWindowTitle(QStringLiteral("Consistent Replacements"));
  auto* about =
      new QLabel(QStringLiteral("With a key, a value gets the same stand-in in every file and run that uses the key,\n"
                                "so records that belong together still do in the copies. Keep the key file as secret\n"
                                "as the original files: with it, stand-ins can be matched to values.\n\n"
                                "A copy made with a key is pseudonymised data, not Safe Harbor de-identified data:\n"
                                "whoever holds the key can reverse it by trying names and numbers, and how often a\n"
                                "stand-in occurs in a copy ranks the common names."));
  inUse_ = new QLabel;
  inUse_->setObjectName(QStringLiteral("keyInUse"));
  inUse_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  error_ = new QLabel;
  error_->setObjectName(QStringLiteral("keyError"));
  error_->setWordWrap(true);
  error_->setStyleSheet(QStringLiteral("color: #b00000"));

  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close);
  const auto button = [&](const char* name, const QString& text, void (KeyDialog::*slot)()) {
    QPushButton* b = buttons->addButton(text, QDialogButtonBox::ActionRole);
    b->setObjectName(QString::fromLatin1(name));
    // Push buttons in a dialog are auto-default, so Enter could otherwise press one of these.
    b->setAutoDefault(false);
    connect(b, &QPushButton::clicked, this, slot);
  };
  button("useKeyBtn", QStringLiteral("Use Key File…"), &KeyDialog::useFile);
  button("newKeyBtn", QStringLiteral("New Key File…"), &KeyDialog::makeFile);
  button("keyOffBtn", QStringLiteral("Off"), &KeyDialog::turnOff);
  // Close has the reject role, so a click on it arrives as rejected().
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(about);
  layout->addWidget(inUse_);
  layout->addWidget(error_);
  layout->addWidget(buttons);
  // Comes last, once the layout has made the labels children of the dialog: setVisible(true) on a
  // label without a parent would open it as a window of its own.
  showChoice(choice_.error());
}

void KeyDialog::useFile() {
  const QString path = choose_(this, false);
  // An empty path means that nothing was picked: the choice stays and changed() is not emitted.
  if (path.isEmpty()) return;
  showChoice(choice_.use(path));
  emit changed();
}

void KeyDialog::makeFile() {
  const QString path = choose_(this, true);
  if (path.isEmpty()) return;
  // On failure make() returns the reason and keeps the former choice, so the dialog shows that
  // choice and the error together.
  showChoice(choice_.make(path));
  emit changed();
}

void KeyDialog::turnOff() {
  choice_.off();
  // The empty text also hides an error left from an earlier attempt.
  showChoice({});
  emit changed();
}

void KeyDialog::showChoice(const QString& error) {
  inUse_->setText(QStringLiteral("Key in use: ") + choice_.describe());
  error_->setText(error);
  error_->setVisible(!error.isEmpty());
}

QString chooseKeyFile(QWidget* owner, bool forNew) {
  // A new key never replaces a file: the core refuses a name that is taken, so the dialog
  // need not ask about one.
  if (forNew) {
    return QFileDialog::getSaveFileName(owner, QStringLiteral("New Key File"), {}, {}, nullptr,
                                        QFileDialog::DontConfirmOverwrite);
  }
  return QFileDialog::getOpenFileName(owner, QStringLiteral("Use Key File"));
}

}  // namespace edi::gui
