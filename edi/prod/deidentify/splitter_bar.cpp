#include "splitter_bar.h"

#include <QMouseEvent>

namespace edi::gui {

SplitterBar::SplitterBar(QWidget* parent) : QWidget(parent) {
  setFixedHeight(kHeight);
  setCursor(Qt::SizeVerCursor);
}

void SplitterBar::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  dragging_ = true;
  setCursor(Qt::ArrowCursor);
}

void SplitterBar::mouseMoveEvent(QMouseEvent* event) {
  if (!dragging_) return;
  const QPoint pos = event->position().toPoint();
  // Qt keeps sending moves to the pressed widget; the bar takes no capture, so a move
  // off it ends the drag rather than resizing the panel from far away.
  if (!rect().contains(pos)) {
    endDrag();
    return;
  }
  emit dragged(pos.y() - kHeight / 2);
}

void SplitterBar::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) endDrag();
}

void SplitterBar::leaveEvent(QEvent*) { endDrag(); }

void SplitterBar::endDrag() {
  dragging_ = false;
  setCursor(Qt::SizeVerCursor);
}

}  // namespace edi::gui
