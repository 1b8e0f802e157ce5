#pragma once

#include <QDialog>
#include <QString>

#include "edi/deidentify/review.h"

namespace edi::gui {

// The result list's "What Stayed…": what a copy kept as it was, counted, for the person who
// reviews it before passing it on: the values that may tell who someone is by kind, every
// value kept by reason, and the dates cut to their year.
class WhatStayedDialog : public QDialog {
  Q_OBJECT

 public:
  WhatStayedDialog(const QString& copy, const deidentify::Review& review, QWidget* parent);

  // The counts in words, as the dialog shows them.
  static QString describe(const deidentify::Review& review);
};

}  // namespace edi::gui
