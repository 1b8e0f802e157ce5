#pragma once

#include <QLayout>
#include <QList>

namespace edi::gui {

// Stacks parts along the top at their own current heights, and along the bottom at their
// natural heights, and gives the rest to one fill part. It sets no minimum size: resizing
// the window changes only the fill part's height.
class DockLayout : public QLayout {
  Q_OBJECT

 public:
  explicit DockLayout(QWidget* parent);
  ~DockLayout() override;

  // Docks widget at the top, below the parts docked there before it.
  void addTop(QWidget* widget) { addWidget(widget); }
  // Docks widget at the bottom, above the parts docked there before it, at its own natural height.
  void addBottom(QWidget* widget);
  // The part that takes all the area the top parts leave; at most one.
  void setFill(QWidget* widget);

  void addItem(QLayoutItem* item) override;
  QLayoutItem* itemAt(int index) const override;
  QLayoutItem* takeAt(int index) override;
  int count() const override;
  QSize sizeHint() const override;
  QSize minimumSize() const override;
  void setGeometry(const QRect& rect) override;

 private:
  QList<QLayoutItem*> top_;
  QList<QLayoutItem*> bottom_;
  QLayoutItem* fill_ = nullptr;
};

}  // namespace edi::gui
