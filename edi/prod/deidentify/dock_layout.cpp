/*
 * Places the top items in order, each at full width and its widget's present height, and hands the
 * height left over to the fill item. Callers see one list, with the fill at the index after the
 * last top item. The layout owns its items until takeAt gives them up.
 */
#include "dock_layout.h"

#include <QWidget>
#include <QWidgetItem>

#include <algorithm>
#include <utility>

namespace edi::gui {

DockLayout::DockLayout(QWidget* parent) : QLayout(parent) {
  setContentsMargins(0, 0, 0, 0);
  setSpacing(0);
}

// Once the top items are gone, index 0 means the fill, so this loop frees that too.
DockLayout::~DockLayout() {
  while (QLayoutItem* item = takeAt(0)) delete item;
}

void DockLayout::setFill(QWidget* widget) {
  addChildWidget(widget);
  // Frees only the layout item; the widget it held lives on as a child of the parent.
  delete fill_;
  fill_ = new QWidgetItem(widget);
  invalidate();
}

void DockLayout::addItem(QLayoutItem* item) { top_.append(item); }

QLayoutItem* DockLayout::itemAt(int index) const {
  if (index >= 0 && index < top_.size()) return top_.at(index);
  return index == top_.size() ? fill_ : nullptr;
}

QLayoutItem* DockLayout::takeAt(int index) {
  if (index >= 0 && index < top_.size()) return top_.takeAt(index);
  if (index != top_.size()) return nullptr;
  return std::exchange(fill_, nullptr);
}

int DockLayout::count() const { return top_.size() + (fill_ ? 1 : 0); }

QSize DockLayout::sizeHint() const {
  QSize size = fill_ ? fill_->sizeHint() : QSize(0, 0);
  for (const QLayoutItem* item : top_) {
    if (item->isEmpty()) continue;
    // The height comes from the widget itself, so a top item must hold one, as those from addTop
    // do.
    size.rheight() += item->widget()->height();
    size.rwidth() = std::max(size.width(), item->sizeHint().width());
  }
  return size;
}

QSize DockLayout::minimumSize() const { return {0, 0}; }

void DockLayout::setGeometry(const QRect& rect) {
  QLayout::setGeometry(rect);
  int top = rect.top();
  for (QLayoutItem* item : top_) {
    if (item->isEmpty()) continue;  // a hidden part takes no room
    const int height = item->widget()->height();
    item->setGeometry(QRect(rect.left(), top, rect.width(), height));
    top += height;
  }
  if (fill_ && !fill_->isEmpty()) {
    // QRect's bottom() is the last row inside, hence the + 1: in rows 0 to 99, parts of 30 and 20
    // leave 50. Parts taller than the area leave 0, not a negative height.
    fill_->setGeometry(QRect(rect.left(), top, rect.width(), std::max(0, rect.bottom() + 1 - top)));
  }
}

}  // namespace edi::gui
