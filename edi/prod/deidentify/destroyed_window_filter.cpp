#include "destroyed_window_filter.h"

#include <QWidget>

#include <xcb/xproto.h>

#include <utility>

namespace edi::gui {

DestroyedWindowFilter::DestroyedWindowFilter(const QWidget& widget, std::function<void()> gone)
    : widget_(widget), gone_(std::move(gone)) {}

bool DestroyedWindowFilter::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) {
  if (eventType != "xcb_generic_event_t") return false;
  // Only the server's own report counts: the top bit marks an event that a client made up and
  // sent, and the window may well be there still.
  if (static_cast<const xcb_generic_event_t*>(message)->response_type != XCB_DESTROY_NOTIFY) return false;
  // internalWinId(), unlike winId(), makes no native window where there is none.
  const WId window = widget_.internalWinId();
  if (window != 0 && static_cast<const xcb_destroy_notify_event_t*>(message)->window == window) gone_();
  return false;
}

}  // namespace edi::gui
