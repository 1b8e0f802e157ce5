/*
 * Turns one copy's review counts into plain text and shows it in a small dialog under the copy's
 * path. The constructor only lays out widgets; all wording comes from describe, which is static
 * and needs no dialog. Kinds and reasons with a zero count get no line.
 */
#include "what_stayed_dialog.h"

#include <QDialogButtonBox>
#include <QDir>
#include <QLabel>
#include <QVBoxLayout>

#include <string>

namespace edi::gui {
namespace {

// "exempt_segment" reads "exempt segment".
QString words(std::string_view key) { return QString::fromUtf8(key.data(), qsizetype(key.size())).replace(u'_', u' '); }

}  // namespace

WhatStayedDialog::WhatStayedDialog(const QString& copy, const deidentify::Review& review, QWidget* parent)
    : QDialog(parent) {
  setObjectName(QStringLiteral("whatStayed"));
  setWindowTitle(QStringLiteral("What Stayed"));
  auto* name = new QLabel(QDir::toNativeSeparators(copy));
  name->setTextInteractionFlags(Qt::TextSelectableByMouse);
  auto* counts = new QLabel(describe(review));
  counts->setObjectName(QStringLiteral("whatStayedCounts"));
  counts->setTextInteractionFlags(Qt::TextSelectableByMouse);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close);
  // Close has the reject role, so the box emits rejected, never accepted, when it is clicked.
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  // The labels and the button box are made without a parent; adding them to this layout makes the
  // dialog their owner.
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(name);
  layout->addWidget(counts);
  layout->addWidget(buttons);
}

QString WhatStayedDialog::describe(const deidentify::Review& review) {
  // Must come first: uncounted zeros would otherwise read as a copy that kept nothing.
  if (!review.counted) return QStringLiteral("Not counted for this copy.");
  QString text = QStringLiteral("That may tell who someone is:\n");
  if (!review.PersonKept()) text += QStringLiteral("  nothing\n");
  for (std::size_t k = 0; k < deidentify::kElementKinds; ++k) {
    if (review.personKept[k] == 0) continue;
    const auto kind = static_cast<deidentify::ElementKind>(k);
    // Each arg fills the lowest marker left, so the key must go in before the count.
    text += QStringLiteral("  %1: %2\n").arg(words(deidentify::KindKey(kind))).arg(review.personKept[k]);
  }
  if (review.yearsOnly != 0) {
    text += QStringLiteral("Dates about a person cut to their year: %1\n").arg(review.yearsOnly);
  }
  text += QStringLiteral("\nEvery value kept, by reason:\n");
  for (std::size_t r = 0; r < deidentify::kKeptReasons; ++r) {
    if (review.kept[r] == 0) continue;
    text += QStringLiteral("  %1: %2\n")
                .arg(words(deidentify::ReasonKey(static_cast<deidentify::KeptReason>(r))))
                .arg(review.kept[r]);
  }
  const std::string note = deidentify::KeptNote(review);
  if (!note.empty()) text += QStringLiteral("\nNote: ") + QString::fromStdString(note) + u'\n';
  // Drops the line feed that the last line leaves.
  return text.trimmed();
}

}  // namespace edi::gui
