/*
 * Places a window's parts in three groups: items stacked from the top, items stacked from the
 * bottom up, and one that gets the room between them. Qt reaches them through count(), itemAt()
 * and takeAt(), which share one numbering, and setGeometry() places them. The layout owns the
 * items, not their widgets.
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

DockLayout::~DockLayout() {
  while (QLayoutItem* item = takeAt(0)) delete item;
}

void DockLayout::setFill(QWidget* widget) {
  addChildWidget(widget);
  // Deletes only the item: the former fill widget lives on, no longer placed.
  delete fill_;
  fill_ = new QWidgetItem(widget);
  invalidate();
}

void DockLayout::addBottom(QWidget* widget) {
  addChildWidget(widget);
  bottom_.append(new QWidgetItem(widget));
  invalidate();
}

void DockLayout::addItem(QLayoutItem* item) { top_.append(item); }

// The items in the order top, bottom, fill.
QLayoutItem* DockLayout::itemAt(int index) const {
  if (index < 0) return nullptr;
  if (index < top_.size()) return top_.at(index);
  // With 3 items on top and 1 at the bottom, index 3 becomes 0, the bottom one, and 4 becomes 1,
  // the fill.
  index -= top_.size();
  if (index < bottom_.size()) return bottom_.at(index);
  return index == bottom_.size() ? fill_ : nullptr;
}

QLayoutItem* DockLayout::takeAt(int index) {
  if (index < 0) return nullptr;
  if (index < top_.size()) return top_.takeAt(index);
  index -= top_.size();
  if (index < bottom_.size()) return bottom_.takeAt(index);
  return index == bottom_.size() ? std::exchange(fill_, nullptr) : nullptr;
}

int DockLayout::count() const { return top_.size() + bottom_.size() + (fill_ ? 1 : 0); }

QSize DockLayout::sizeHint() const {
  QSize size = fill_ ? fill_->sizeHint() : QSize(0, 0);
  for (const QLayoutItem* item : top_) {
    if (item->isEmpty()) continue;
    // The current height, not the hint, so that a height set with resize() holds; this needs a
    // widget in every top item.
    size.rheight() += item->widget()->height();
    size.rwidth() = std::max(size.width(), item->sizeHint().width());
  }
  for (const QLayoutItem* item : bottom_) {
    if (item->isEmpty()) continue;
    size.rheight() += item->sizeHint().height();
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
  // bottom() is the last row inside, so the edge is one further. With rows 0 to 399, top parts of
  // 130 and a bottom part of 20, the fill gets 380 - 130 = 250.
  int bottom = rect.bottom() + 1;
  for (QLayoutItem* item : bottom_) {
    if (item->isEmpty()) continue;
    const int height = item->sizeHint().height();
    bottom -= height;
    item->setGeometry(QRect(rect.left(), bottom, rect.width(), height));
  }
  if (fill_ && !fill_->isEmpty()) {
    fill_->setGeometry(QRect(rect.left(), top, rect.width(), std::max(0, bottom - top)));
  }
}

}  // namespace edi::gui
