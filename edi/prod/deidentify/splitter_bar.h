#pragma once

#include <QWidget>

namespace edi::gui {

// The bar under the status panel. A drag moves the bar's middle to the pointer; the bar
// only reports how far, and the window resizes the panel above it.
class SplitterBar : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kHeight = 20;

  explicit SplitterBar(QWidget* parent = nullptr);

  bool dragging() const { return dragging_; }

 signals:
  // The pointer moved over the bar during a drag, dy pixels below the bar's middle.
  void dragged(int dy);

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void leaveEvent(QEvent* event) override;

 private:
  void endDrag();

  bool dragging_ = false;
};

}  // namespace edi::gui
