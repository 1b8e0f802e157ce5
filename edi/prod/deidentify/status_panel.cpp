/*
 * Paints a multi-line message in an outlined box and turns dropped local files into a list of
 * paths. Setting a message only stores it and schedules a repaint, which reads the stored text and
 * error flag. Drag entry and drop apply the same file test.
 */
#include "status_panel.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFontMetrics>
#include <QMimeData>
#include <QPainter>
#include <QUrl>

#include <algorithm>

#include "path_bridge.h"

namespace edi::gui {
namespace {

const QColor kNormalOutline(220, 220, 220);
const QColor kErrorOutline(255, 128, 128);

// Only a drag of local files can be run; anything else (web links, text) is refused.
bool holdsOnlyFiles(const QMimeData* mime) {
  const QList<QUrl> urls = mime->urls();
  // all_of is true for an empty list, so without the empty check a drag of plain text would pass.
  return !urls.isEmpty() && std::all_of(urls.begin(), urls.end(), [](const QUrl& url) { return url.isLocalFile(); });
}

}  // namespace

StatusPanel::StatusPanel(QWidget* parent) : QWidget(parent) { setAcceptDrops(true); }

void StatusPanel::setMessage(const QString& text, bool isError) {
  message_ = text;
  isError_ = isError;
  update();
}

// A 200 by 100 widget gives 170 by 70 at (15, 15); a side of 30 or less leaves it empty.
QRect StatusPanel::innerRect() const { return rect().adjusted(kMargin, kMargin, -kMargin, -kMargin); }

void StatusPanel::paintEvent(QPaintEvent*) {
  const QRect inner = innerRect();
  if (inner.isEmpty()) return;
  QPainter painter(this);
  // The outline is the outer band of the inner rectangle, so it never spills into the margin.
  painter.fillRect(inner, isError_ ? kErrorOutline : kNormalOutline);
  painter.fillRect(inner.adjusted(kOutline, kOutline, -kOutline, -kOutline), palette().color(QPalette::Base));

  painter.setClipRect(inner);
  painter.setPen(Qt::black);
  const QFontMetrics metrics(font());
  // drawText takes a baseline, so the ascent keeps the first line below the top edge.
  int baseline = inner.top() + metrics.ascent();
  for (const QString& line : message_.split(u'\n')) {
    painter.drawText(inner.left() + kTextIndent, baseline, line);
    baseline += metrics.lineSpacing();
  }
}

void StatusPanel::dragEnterEvent(QDragEnterEvent* event) {
  if (holdsOnlyFiles(event->mimeData())) event->acceptProposedAction();
}

void StatusPanel::dropEvent(QDropEvent* event) {
  // One non-local URL refuses the whole drop, so no partial list is emitted.
  if (!holdsOnlyFiles(event->mimeData())) return;
  QByteArrayList paths;
  for (const QUrl& url : event->mimeData()->urls()) paths.append(localPath(url));
  event->acceptProposedAction();
  emit filesDropped(paths);
}

}  // namespace edi::gui
