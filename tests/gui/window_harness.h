#pragma once

#include <QAction>
#include <QCoreApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QImage>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QToolBar>
#include <QTreeWidget>
#include <QUrl>
#include <QWindow>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <system_error>

#include "main_window.h"
#include "program_settings.h"
#include "splitter_bar.h"
#include "status_panel.h"

namespace edi::gui::test {

// Keeps the window's settings in a folder of the test's own, never in the user's.
inline void isolateSettings() {
  static const QTemporaryDir folder;
  QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, folder.path());
}

// Starts a test with the settings of a first start: no key, no profile, no folder.
inline void freshSettings() {
  isolateSettings();
  programSettings()->clear();
}

// A shown, active main window whose open-file dialog answers `answer` and counts its calls.
// Shortcuts reach a window only once it is active.
struct Harness {
  bool isolated = (isolateSettings(), true);  // before the window reads its settings
  std::unique_ptr<MainWindow> mw = std::make_unique<MainWindow>();
  QString answer;
  int dialogs = 0;

  Harness() {
    mw->setFileChooser([this](QWidget*) {
      ++dialogs;
      return answer;
    });
    mw->show();
    mw->activateWindow();
  }
  bool active() { return QTest::qWaitForWindowActive(mw.get()); }

  template <typename T>
  T* part(const char* name) const {
    return mw->findChild<T*>(QString::fromLatin1(name));
  }
  QAction* action(const char* name) const { return part<QAction>(name); }
  StatusPanel* panel() const { return part<StatusPanel>("panel"); }
  QTreeWidget* output() const { return part<QTreeWidget>("output"); }
  QWidget* button(const char* name) const { return part<QToolBar>("toolbar")->widgetForAction(action(name)); }
  bool idle() const { return action("runMn")->isEnabled() && !action("cancelMn")->isEnabled(); }
  bool running() const { return !action("runMn")->isEnabled() && action("cancelMn")->isEnabled(); }
  QStringList row(int i) const {
    const QTreeWidgetItem* item = output()->topLevelItem(i);
    return item ? QStringList{item->text(0), item->text(1)} : QStringList{};
  }
};

// Opens menu from the menu bar and clicks item, as with the mouse.
inline void clickMenuItem(Harness& h, const char* menuName, const char* itemName) {
  auto* bar = h.part<QMenuBar>("menu");
  auto* menu = h.part<QMenu>(menuName);
  QTest::mouseClick(bar, Qt::LeftButton, {}, bar->actionGeometry(menu->menuAction()).center());
  QVERIFY(QTest::qWaitForWindowExposed(menu));
  QAction* item = h.action(itemName);
  QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(item).center());
  // A greyed item takes no click and leaves the menu open, as it should.
  if (!item->isEnabled()) QTest::keyClick(menu, Qt::Key_Escape);
  QTRY_VERIFY(!menu->isVisible());
}

// Drops mime at the middle of target the way the window system does: to the window, which
// finds the widget under the point. Returns whether the drop was taken.
inline bool dropMime(QWidget* target, const QMimeData& mime) {
  QWindow* window = target->window()->windowHandle();
  const QPoint at = target->mapTo(target->window(), target->rect().center());
  QDragEnterEvent enter(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(window, &enter);
  if (!enter.isAccepted()) {
    QDragLeaveEvent leave;
    QCoreApplication::sendEvent(window, &leave);
    return false;
  }
  QDropEvent drop(QPointF(at), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(window, &drop);
  return drop.isAccepted();
}

// Drops local files, named as text, on target.
inline bool dropFiles(QWidget* target, const QStringList& paths) {
  QMimeData mime;
  QList<QUrl> urls;
  for (const QString& path : paths) urls.append(QUrl::fromLocalFile(path));
  mime.setUrls(urls);
  return dropMime(target, mime);
}

// Drops local files named by their bytes, in the uri-list that a file manager hands over:
// each path percent-encoded byte by byte, so that a name that is not UTF-8 arrives whole.
inline bool dropPaths(QWidget* target, const QByteArrayList& paths) {
  QByteArray list;
  for (const QByteArray& path : paths) list += "file://" + path.toPercentEncoding("/") + "\r\n";
  QMimeData mime;
  mime.setData(QStringLiteral("text/uri-list"), list);
  return dropMime(target, mime);
}

// The names in folder as the file system holds them (bytes, not text), sorted.
inline QByteArrayList entriesOf(const QByteArray& folder) {
  QByteArrayList names;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(folder.toStdString(), ec)) {
    names.append(QByteArray::fromStdString(entry.path().filename().string()));
  }
  std::sort(names.begin(), names.end());
  return names;
}

// A temporary folder that on its end also removes the names in it that are not UTF-8, which
// QTemporaryDir, going by names as text, cannot find.
class TempFolder {
 public:
  TempFolder() = default;
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  ~TempFolder() {
    std::error_code ec;
    std::filesystem::remove_all(bytes().toStdString(), ec);
  }

  bool isValid() const { return dir_.isValid(); }
  QString path() const { return dir_.path(); }
  // The path in the file system's encoding.
  QByteArray bytes() const { return QFile::encodeName(dir_.path()); }

 private:
  QTemporaryDir dir_;
};

// The colour of the panel's outline, read back from what it paints.
inline QColor outlineColour(StatusPanel* panel) {
  const QImage image = panel->grab().toImage();
  return image.pixelColor(StatusPanel::kMargin, panel->height() / 2);
}

}  // namespace edi::gui::test
