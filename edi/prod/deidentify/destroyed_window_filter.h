#pragma once

#include <QAbstractNativeEventFilter>
#include <QByteArray>

#include <functional>

class QWidget;

namespace edi::gui {

// Calls gone when the X server reports that the native window of widget has been destroyed.
// Another client can destroy it (XDestroyWindow) without asking it to close; Qt then only sees
// the window stop showing, as when it is minimised, and the program would run on with no
// window. The server's DestroyNotify reaches the native event filters, which Qt's X11 platform
// calls with every event before it handles it.
class DestroyedWindowFilter : public QAbstractNativeEventFilter {
 public:
  DestroyedWindowFilter(const QWidget& widget, std::function<void()> gone);

  // Never takes the event away from Qt.
  bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

 private:
  const QWidget& widget_;
  std::function<void()> gone_;
};

}  // namespace edi::gui
