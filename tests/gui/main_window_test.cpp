// The window as a user meets it: menus, shortcuts, toolbar, options, layout, splitter bar,
// drops, the status panel's looks, the About box, the open-file dialog and closing.
#include <QAbstractButton>
#include <QComboBox>
#include <QFileSystemModel>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QScreen>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include "open_file_dialog.h"
#include "support/files.h"
#include "window_harness.h"

namespace edi::gui::test {
namespace {

// A label as the menu shows it: the access key's marker is not drawn.
QString shown(QString label) { return label.remove(u'&'); }

// A menu's entries as shown, "text|shortcut", "-" for a separator.
QStringList entries(const QMenu* menu) {
  QStringList out;
  for (const QAction* a : menu->actions()) {
    out.append(a->isSeparator() ? QStringLiteral("-") : shown(a->text()) + u'|' + a->shortcut().toString());
  }
  return out;
}

// The access keys of a menu's entries, or of the menu bar's titles, in order; a space for
// an entry without one.
QString accessKeys(const QList<QAction*>& actions) {
  QString keys;
  for (const QAction* a : actions) {
    if (a->isSeparator()) continue;
    const QString text = a->text();
    const qsizetype marker = text.indexOf(u'&');
    keys += marker >= 0 && marker + 1 < text.size() ? text.at(marker + 1).toUpper() : u' ';
  }
  return keys;
}

// qGray weighs the three channels into 0 to 255. Both outline colours count as light: 220 for the
// grey one, and (255*11 + 128*16 + 128*5) / 32 = 171 for the red one.
bool isDark(QRgb pixel) { return qGray(pixel) < 128; }

// Both ends are included because QRect's bottom() and right() are the last row and column inside
// it. The area must lie within the image, since pixel() has no valid answer outside it.
bool anyDark(const QImage& image, const QRect& area) {
  for (int y = area.top(); y <= area.bottom(); ++y) {
    for (int x = area.left(); x <= area.right(); ++x) {
      if (isDark(image.pixel(x, y))) return true;
    }
  }
  return false;
}

}  // namespace

class MainWindowTest : public QObject {
  Q_OBJECT

 private slots:
  void init() { freshSettings(); }

  void startsIdleWithItsMenusToolbarAndList() {
    Harness h;
    QCOMPARE(h.mw->windowTitle(), QStringLiteral("Norvale Quillmark"));

    auto* bar = h.part<QMenuBar>("menu");
    QStringList titles;
    for (const QAction* a : bar->actions()) titles.append(shown(a->text()));
    QCOMPARE(titles, (QStringList{"File", "Options", "Help"}));
    QCOMPARE(entries(h.part<QMenu>("submF")), (QStringList{"Deidentify|Ctrl+O", "Cancel|Ctrl+B", "-", "Close|Ctrl+Q"}));
    QCOMPARE(entries(h.part<QMenu>("submO")),
             (QStringList{"Date output file names|", "Timestamp output file names|", "-", "Deidentify Text|",
                          "Deidentify Numbers|", "-", "Consistent Replacements…|", "Shift Dates per Person|", "-",
                          "Profile|"}));
    QCOMPARE(entries(h.part<QMenu>("submP")), (QStringList{"As specified|", "HIPAA Safe Harbor|"}));
    QVERIFY(h.action("asSpecifiedMn")->isChecked());
    QVERIFY(!h.action("safeHarborMn")->isChecked());
    QCOMPARE(entries(h.part<QMenu>("submH")), (QStringList{"About|"}));
    for (const char* option : {"outDateMn", "outTimeMn", "deTextMn", "deNumMn"}) {
      QVERIFY2(h.action(option)->isChecked(), option);
    }

    auto* toolbar = h.part<QToolBar>("toolbar");
    QCOMPARE(toolbar->toolButtonStyle(), Qt::ToolButtonTextBesideIcon);
    QCOMPARE(toolbar->iconSize(), QSize(16, 16));
    QCOMPARE(toolbar->actions().size(), 3);
    QCOMPARE(toolbar->actions().at(0)->text(), QStringLiteral("Deidentify File"));
    QVERIFY(toolbar->actions().at(1)->isSeparator());
    QCOMPARE(toolbar->actions().at(2)->text(), QStringLiteral("Cancel"));
    for (const char* name : {"runBtn", "cancelBtn"}) {
      QVERIFY2(!h.action(name)->icon().pixmap(16, 16).isNull(), name);
    }

    QVERIFY(h.idle());
    QVERIFY(h.action("runBtn")->isEnabled());
    QVERIFY(!h.action("cancelBtn")->isEnabled());
    QVERIFY(h.panel()->message().startsWith(
        "Drop your EDI X12 files here or run one file using 'Deidentify File' button above.\n\n"));
    QCOMPARE(h.panel()->message().count(u'\n'), 2);
    QVERIFY(!h.panel()->isError());

    QTreeWidget* output = h.output();
    QCOMPARE(output->topLevelItemCount(), 0);
    QCOMPARE(output->headerItem()->text(0), QStringLiteral("Output File"));
    QCOMPARE(output->headerItem()->text(1), QStringLiteral("Segment Count"));
    // The names take the width the count leaves, at least the 550 pixels of old, and are
    // cut in the middle, where copies of one folder differ.
    QCOMPARE(output->header()->sectionSize(1), 100);
    QCOMPARE(output->header()->sectionSize(0), output->viewport()->width() - 100);
    QVERIFY(output->header()->sectionSize(0) >= 550);
    QCOMPARE(output->textElideMode(), Qt::ElideMiddle);
    QCOMPARE(output->selectionBehavior(), QAbstractItemView::SelectRows);
  }

  // The window keeps its own size, centred on the whole screen, where the screen's free area
  // holds it; otherwise it takes at most that area, centred there, so that its title bar
  // stays in reach. The offscreen screen is 800 x 800 pixels; ctest runs this again at the
  // scales of the rows (main_window_test_at_*).
  void theWindowFitsTheScreen_data() {
    QTest::addColumn<QByteArray>("scale");
    QTest::addColumn<QRect>("frame");
    QTest::newRow("800 x 800: room enough") << QByteArray() << QRect(55, 75, 690, 650);
    QTest::newRow("at 80 %: 1000 x 1000") << QByteArray("0.8") << QRect(155, 175, 690, 650);
    QTest::newRow("at 125 %: 640 x 640, too small") << QByteArray("1.25") << QRect(0, 0, 640, 640);
  }
  void theWindowFitsTheScreen() {
    QFETCH(QByteArray, scale);
    QFETCH(QRect, frame);
    if (qgetenv("QT_SCALE_FACTOR") != scale) QSKIP("another scale");
    Harness h;
    QVERIFY(QTest::qWaitForWindowExposed(h.mw.get()));
    QCOMPARE(h.mw->frameGeometry(), frame);
    QVERIFY(QGuiApplication::primaryScreen()->availableGeometry().contains(h.mw->frameGeometry()));
  }

  void shortcutsFireOnExactModifiersOncePerPressAndNeverWhenDisabled() {
    Harness h;
    QVERIFY(h.active());
    const QString welcome = h.panel()->message();
    QSignalSpy cancels(h.action("cancelMn"), &QAction::triggered);
    const struct {
      const char* name;
      Qt::Key key;
      Qt::KeyboardModifiers modifiers;
      int repeats;  // auto-repeated presses while the key is held
      int dialogs;
    } cases[] = {
        {"Ctrl+O", Qt::Key_O, Qt::ControlModifier, 0, 1},
        {"Ctrl+O held", Qt::Key_O, Qt::ControlModifier, 4, 1},
        {"Ctrl+Shift+O", Qt::Key_O, Qt::ControlModifier | Qt::ShiftModifier, 0, 0},
        {"Ctrl+Alt+O", Qt::Key_O, Qt::ControlModifier | Qt::AltModifier, 0, 0},
        {"O", Qt::Key_O, Qt::NoModifier, 0, 0},
        {"Ctrl+B while idle", Qt::Key_B, Qt::ControlModifier, 0, 0},
        {"Esc while idle", Qt::Key_Escape, Qt::NoModifier, 0, 0},
    };
    for (const auto& c : cases) {
      h.dialogs = 0;
      QTest::simulateEvent(h.mw.get(), true, c.key, c.modifiers, QString(), false);
      for (int i = 0; i < c.repeats; ++i) {
        QTest::simulateEvent(h.mw.get(), true, c.key, c.modifiers, QString(), true);
      }
      QTest::simulateEvent(h.mw.get(), false, c.key, c.modifiers, QString(), false);
      QVERIFY2(h.dialogs == c.dialogs, c.name);
    }
    QCOMPARE(cancels.count(), 0);

    // The menu item and the toolbar button ask too; the greyed Cancel entries do nothing.
    h.dialogs = 0;
    clickMenuItem(h, "submF", "runMn");
    QTest::mouseClick(h.button("runBtn"), Qt::LeftButton);
    QCOMPARE(h.dialogs, 2);
    clickMenuItem(h, "submF", "cancelMn");
    QTest::mouseClick(h.button("cancelBtn"), Qt::LeftButton);
    QCOMPARE(cancels.count(), 0);

    // A dialog that ends without a file changes nothing.
    QCOMPARE(h.panel()->message(), welcome);
    QCOMPARE(h.output()->topLevelItemCount(), 0);
    QVERIFY(h.idle());
  }

  // The whole window can be worked from the keyboard: every menu title and entry has an
  // access key of its own within its menu; Alt and a title's key open that menu, an entry's
  // key picks it there, and F10 opens the first menu.
  void everyMenuAndEntryHasItsOwnAccessKey() {
    Harness h;
    QVERIFY(h.active());
    const auto* bar = h.part<QMenuBar>("menu");
    const QList<QList<QAction*>> menus{bar->actions(), h.part<QMenu>("submF")->actions(),
                                       h.part<QMenu>("submO")->actions(), h.part<QMenu>("submP")->actions(),
                                       h.part<QMenu>("submH")->actions()};
    for (const QList<QAction*>& menu : menus) {
      const QString keys = accessKeys(menu);
      QVERIFY2(!keys.contains(u' '), qPrintable(keys));
      for (const QChar key : keys) QVERIFY2(keys.count(key) == 1, qPrintable(keys));
    }

    const auto press = [](QWidget* target, Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
      QTest::keyClick(target, key, modifiers);
    };
    const auto keyOf = [](const QAction* a) {
      return Qt::Key(a->text().at(a->text().indexOf(u'&') + 1).toUpper().unicode());
    };
    auto* file = h.part<QMenu>("submF");
    auto* options = h.part<QMenu>("submO");
    auto* profiles = h.part<QMenu>("submP");
    // Alt+F, then Deidentify's key: the open-file dialog.
    press(h.mw.get(), keyOf(file->menuAction()), Qt::AltModifier);
    QTRY_VERIFY(file->isVisible());
    press(file, keyOf(h.action("runMn")));
    QTRY_VERIFY(!file->isVisible());
    QCOMPARE(h.dialogs, 1);
    // Alt+O, Profile's key, then Safe Harbor's: the profile is chosen.
    press(h.mw.get(), keyOf(options->menuAction()), Qt::AltModifier);
    QTRY_VERIFY(options->isVisible());
    press(options, keyOf(profiles->menuAction()));
    QTRY_VERIFY(profiles->isVisible());
    press(profiles, keyOf(h.action("safeHarborMn")));
    QTRY_VERIFY(!options->isVisible());
    QVERIFY(h.action("safeHarborMn")->isChecked());
    // F10 opens File; Esc closes it again, and does nothing else while no run works.
    press(h.mw.get(), Qt::Key_F10);
    QTRY_VERIFY(file->isVisible());
    press(file, Qt::Key_Escape);
    QTRY_VERIFY(!file->isVisible());
    QVERIFY(h.idle());
  }

  void eachOptionTogglesAloneAndTwiceRestoresIt() {
    Harness h;
    QVERIFY(h.active());
    const char* options[] = {"outDateMn", "outTimeMn", "deTextMn", "deNumMn"};
    for (const char* option : options) {
      clickMenuItem(h, "submO", option);
      for (const char* other : options) {
        // Every option starts checked, so after one click only the clicked one may be off. The
        // second click below restores it, which also gives the next round its all-checked start.
        QVERIFY2(h.action(other)->isChecked() == (other != option), other);
      }
      clickMenuItem(h, "submO", option);
      QVERIFY2(h.action(option)->isChecked(), option);
    }
  }

  // The profiles are one choice: picking one, through Options > Profile, unpicks the other,
  // and picking it again keeps it; the other options stay as they were.
  void profileSubmenuHoldsOneChoice() {
    Harness h;
    QVERIFY(h.active());
    const auto pick = [&](const char* name) {
      auto* bar = h.part<QMenuBar>("menu");
      auto* options = h.part<QMenu>("submO");
      auto* profiles = h.part<QMenu>("submP");
      QTest::mouseClick(bar, Qt::LeftButton, {}, bar->actionGeometry(options->menuAction()).center());
      QVERIFY(QTest::qWaitForWindowExposed(options));
      // Up from no entry takes the last one, Profile; Right opens it.
      QTest::keyClick(options, Qt::Key_Up);
      QCOMPARE(options->activeAction(), profiles->menuAction());
      QTest::keyClick(options, Qt::Key_Right);
      QTRY_VERIFY(profiles->isVisible());
      QTest::mouseClick(profiles, Qt::LeftButton, {}, profiles->actionGeometry(h.action(name)).center());
      QTRY_VERIFY(!options->isVisible());
    };
    const struct {
      const char* pick;
      bool safeHarbor;
    } steps[] = {{"safeHarborMn", true}, {"safeHarborMn", true}, {"asSpecifiedMn", false}, {"asSpecifiedMn", false}};
    for (const auto& step : steps) {
      pick(step.pick);
      QCOMPARE(h.action("safeHarborMn")->isChecked(), step.safeHarbor);
      QCOMPARE(h.action("asSpecifiedMn")->isChecked(), !step.safeHarbor);
      for (const char* option : {"outDateMn", "outTimeMn", "deTextMn", "deNumMn"}) {
        QVERIFY2(h.action(option)->isChecked(), option);
      }
      // The profile replaces text and numbers alike: their check marks cannot be used then.
      for (const char* kind : {"deTextMn", "deNumMn"}) QCOMPARE(h.action(kind)->isEnabled(), !step.safeHarbor);
    }
  }

  // Under the list the window says what the next run will do. The profile chosen holds from
  // one start to the next, since "Open with" starts the program afresh and runs at once; the
  // four check marks start checked all the same.
  void theStatusBarShowsTheRulesAndTheProfileHoldsAcrossStarts() {
    deidentify::Profile ran = deidentify::Profile::AsSpecified;
    const auto start = [&ran] {
      auto h = std::make_unique<Harness>();
      h->mw->setFileWriter([&ran](const std::string&, const deidentify::Options& opt, deidentify::CancelChannel*) {
        ran = opt.profile;
        return deidentify::WriteResult{"copy.x12", 1, {}};
      });
      return h;
    };
    const auto rules = [](const Harness& h) { return h.part<QLabel>("rules")->text(); };
    const QStringList files{QStringLiteral("/nonexistent/a.x12")};
    {
      const auto h = start();
      QVERIFY(QTest::qWaitForWindowExposed(h->mw.get()));
      QCOMPARE(rules(*h), QStringLiteral("Rules: As specified · Key: none"));
      const QWidget* status = h->part<QStatusBar>("status");
      QVERIFY(status->isVisible());
      QCOMPARE(status->y(), h->output()->geometry().bottom() + 1);
      QCOMPARE(status->geometry().bottom(), h->mw->height() - 1);
      h->action("outDateMn")->trigger();
      h->action("safeHarborMn")->trigger();
      QCOMPARE(rules(*h), QStringLiteral("Rules: HIPAA Safe Harbor · Key: none"));
    }
    {
      const auto h = start();
      QVERIFY(h->action("safeHarborMn")->isChecked());
      QCOMPARE(rules(*h), QStringLiteral("Rules: HIPAA Safe Harbor · Key: none"));
      for (const char* option : {"outDateMn", "outTimeMn", "deTextMn", "deNumMn"}) {
        QVERIFY2(h->action(option)->isChecked(), option);
      }
      QVERIFY(dropFiles(h->panel(), files));
      QTRY_VERIFY(h->idle());
      QCOMPARE(ran, deidentify::Profile::SafeHarbor);
      h->action("asSpecifiedMn")->trigger();
    }
    const auto h = start();
    QVERIFY(h->action("asSpecifiedMn")->isChecked());
    QVERIFY(dropFiles(h->panel(), files));
    QTRY_VERIFY(h->idle());
    QCOMPARE(ran, deidentify::Profile::AsSpecified);
  }

  void resizingChangesOnlyTheListHeight() {
    Harness h;
    QVERIFY(QTest::qWaitForWindowExposed(h.mw.get()));
    QWidget* parts[] = {h.part<QToolBar>("toolbar"), h.panel(), h.part<SplitterBar>("hsplit")};
    const int heights[] = {parts[0]->height(), 100, SplitterBar::kHeight};
    QCOMPARE(parts[1]->height(), heights[1]);
    const int listHeight = h.output()->height();
    const int windowHeight = h.mw->height();
    for (const int dh : {120, -200}) {
      const QSize size = h.mw->size() + QSize(dh / 2, dh);
      h.mw->resize(size);
      QTRY_COMPARE(h.mw->size(), size);
      for (int i = 0; i < 3; ++i) {
        QCOMPARE(parts[i]->height(), heights[i]);
        QCOMPARE(parts[i]->width(), size.width());
      }
      QCOMPARE(h.output()->width(), size.width());
      QCOMPARE(h.output()->header()->sectionSize(0), h.output()->viewport()->width() - 100);
      QCOMPARE(h.output()->height(), listHeight + size.height() - windowHeight);
      QCOMPARE(h.output()->y(), parts[2]->geometry().bottom() + 1);
    }
  }

  void splitterBarFollowsThePointerUntilItLeavesTheBar() {
    Harness h;
    QVERIFY(QTest::qWaitForWindowExposed(h.mw.get()));
    auto* bar = h.part<SplitterBar>("hsplit");
    const int panelHeight = h.panel()->height();
    const int listHeight = h.output()->height();
    QCOMPARE(bar->cursor().shape(), Qt::SizeVerCursor);

    QTest::mousePress(bar, Qt::LeftButton, {}, QPoint(40, 10));
    QCOMPARE(bar->cursor().shape(), Qt::ArrowCursor);
    // Each move stays on the bar, which then moves so that its middle is under the pointer.
    for (const int y : {18, 18, 17, 17}) QTest::mouseMove(bar, QPoint(40, y));
    // Positions are relative to the bar, which has moved by the time of the next event, so the
    // steps add up. With the bar's middle at 10 they are 8 + 8 + 7 + 7 = 30.
    QCOMPARE(h.panel()->height(), panelHeight + 30);
    QCOMPARE(h.output()->height(), listHeight - 30);
    QCOMPARE(bar->y(), h.panel()->geometry().bottom() + 1);

    QTest::mouseMove(bar, QPoint(40, -3));  // off the bar: the drag ends, nothing moves
    // Back on the bar with no release sent yet: the ended drag must not resume, which only a new
    // press may bring about.
    QTest::mouseMove(bar, QPoint(40, 2));
    QCOMPARE(h.panel()->height(), panelHeight + 30);
    QCOMPARE(bar->cursor().shape(), Qt::SizeVerCursor);
    QTest::mouseRelease(bar, Qt::LeftButton, {}, QPoint(40, 2));

    // Dragging far up stops at an empty panel; the list takes the room.
    QTest::mousePress(bar, Qt::LeftButton, {}, QPoint(40, 10));
    // Position 0 is still on the bar, so the drag goes on, and each move asks for 10 pixels
    // upwards. The panel is 130 high here, so 13 moves empty it and the other seven must not push
    // it below zero.
    for (int i = 0; i < 20; ++i) QTest::mouseMove(bar, QPoint(40, 0));
    QTest::mouseRelease(bar, Qt::LeftButton, {}, QPoint(40, 0));
    QCOMPARE(h.panel()->height(), 0);
    // The two heights keep their sum: the list gets back the 30 it gave up earlier and gains the
    // panel's original height as well.
    QCOMPARE(h.output()->height(), listHeight + panelHeight);
  }

  void onlyThePanelTakesDroppedFiles() {
    Harness h;
    QVERIFY(QTest::qWaitForWindowExposed(h.mw.get()));
    const QString welcome = h.panel()->message();
    // No such file is needed: the test asks who accepts the drop and whether a run starts, not
    // what the run produces.
    const QStringList files{QStringLiteral("/nonexistent/a.x12")};
    for (QWidget* other :
         {static_cast<QWidget*>(h.part<QToolBar>("toolbar")), static_cast<QWidget*>(h.part<SplitterBar>("hsplit")),
          static_cast<QWidget*>(h.output()->viewport())}) {
      QVERIFY2(!dropFiles(other, files), qPrintable(other->objectName()));
      QCOMPARE(h.panel()->message(), welcome);
    }
    QVERIFY(dropFiles(h.panel(), files));
    QVERIFY(h.running());
    // The run on a missing file must bring the window back to idle too. Waiting for it also keeps
    // the harness from going away while the run works.
    QTRY_VERIFY(h.idle());
  }

  void panelDrawsItsTwoLooksAndClipsItsText() {
    Harness h;
    QVERIFY(QTest::qWaitForWindowExposed(h.mw.get()));
    StatusPanel* panel = h.panel();
    // The looks are set directly, with no run behind them. The 400 letters make the third line far
    // wider than the panel, so it has to be cut.
    h.mw->setRunning(false, "first line\n\nthird " + QString(400, u'W'), false);
    const QImage image = panel->grab().toImage();
    const QRect inner = panel->innerRect();
    QCOMPARE(outlineColour(panel), QColor(220, 220, 220));
    QCOMPARE(image.pixelColor(inner.right() - 3, inner.bottom() - 3), panel->palette().color(QPalette::Base));
    // The margin shows the window's background all round, also where the long line is cut.
    const QColor window = panel->palette().color(QPalette::Window);
    for (int y = 0; y < panel->height(); ++y) {
      // One column in the left margin, the first one right of the inner area, and the panel's
      // last. Text that was not clipped would darken the last two.
      for (const int x : {2, inner.right() + 1, panel->width() - 1}) {
        QCOMPARE(image.pixelColor(x, y), window);
      }
    }
    // Three line bands: text, nothing (the empty line between the two line feeds), text.
    const int spacing = QFontMetrics(panel->font()).lineSpacing();
    const auto band = [&](int line) {
      // The band is inset so that neither the outline nor the neighbouring lines count. With a
      // spacing of 15, band 1 covers rows 16 to 28 below the inner top.
      return QRect(inner.left() + 3, inner.top() + line * spacing + 1, inner.width() - 6, spacing - 2);
    };
    QVERIFY(anyDark(image, band(0)));
    QVERIFY(!anyDark(image, band(1)));
    QVERIFY(anyDark(image, band(2)));

    h.mw->setRunning(false, QStringLiteral("open x: no such file"), true);
    QCOMPARE(outlineColour(panel), QColor(255, 128, 128));
    // A new run must take the red outline of the earlier error away.
    h.mw->setRunning(true, QStringLiteral("Running. Please wait..."), false);
    QCOMPARE(outlineColour(panel), QColor(220, 220, 220));
  }

  void aboutBoxIsModalNamesTheProgramAndClosesWithOk() {
    Harness h;
    QVERIFY(h.active());
    // The timer's handler only records what it sees, and the checks follow once the box is gone. A
    // check failing inside the handler would return before the click on OK and leave the box
    // blocking the test.
    QString title, text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    bool modal = false;
    // The box blocks in its own event loop; a timer there finds it once it is up.
    QTimer poll;
    connect(&poll, &QTimer::timeout, [&] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      // The first ticks may come before the box is shown; they do nothing, and the next one tries
      // again 10 ms later.
      if (!box || !box->isVisible()) return;
      poll.stop();
      title = box->windowTitle();
      text = box->text();
      icon = box->icon();
      modal = box->isModal() && box->parentWidget() == h.mw.get();
      QTest::mouseClick(static_cast<QWidget*>(box->button(QMessageBox::Ok)), Qt::LeftButton);
    });
    // The timer must run before the menu click, which does not return until the box is closed.
    poll.start(10);
    clickMenuItem(h, "submH", "aboutMn");
    QCOMPARE(title, QStringLiteral("Information"));
    QCOMPARE(icon, QMessageBox::Information);
    QVERIFY(modal);
    QVERIFY(text.contains(QStringLiteral("Norvale Quillmark 1.0.0")));
    QVERIFY(text.contains(QStringLiteral("MIT License")));
    QVERIFY(!QApplication::activeModalWidget());
  }

  void openFileDialogOffersOneExistingFileOfAnyName() {
    QWidget owner;
    // The dialog has two owners, its parent and this pointer. Declared after the parent, it is
    // destroyed first and takes itself off the parent's list of children, so it is deleted once.
    const std::unique_ptr<QFileDialog> dialog(newOpenFileDialog(&owner));
    QCOMPARE(dialog->windowTitle(), QStringLiteral("Select EDI X12 file"));
    QCOMPARE(dialog->fileMode(), QFileDialog::ExistingFile);
    QCOMPARE(dialog->parentWidget(), &owner);
    // This is the object name inside Qt's own widget dialog. A native system dialog has no such
    // child, hence the null check before use.
    auto* types = dialog->findChild<QComboBox*>(QStringLiteral("fileTypeCombo"));
    QVERIFY(types);
    QCOMPARE(types->count(), 1);
    QCOMPARE(types->currentText(), QStringLiteral("All files (*.*)"));
    // "*" and not "*.*": names without a dot must show as well.
    auto* files = dialog->findChild<QFileSystemModel*>();
    QVERIFY(files);
    QCOMPARE(files->nameFilters(), QStringList{QStringLiteral("*")});
  }

  // The dialog starts in the user's documents, then in the folder of the last file chosen in
  // it, also after a new start; once that folder is gone, in the documents again.
  void openFileDialogStartsWhereTheLastFileWas() {
    QTemporaryDir home;
    QTemporaryDir last;
    QVERIFY(home.isValid() && last.isValid());
    const QString documents = home.filePath(QStringLiteral("Documents"));
    QVERIFY(QDir().mkdir(documents));
    const QString file = last.filePath(QStringLiteral("claims.x12"));
    QVERIFY(testkit::WriteFile(file.toStdString(), "ISA"));
    const QByteArray oldHome = qgetenv("HOME");
    const QByteArray oldConfig = qgetenv("XDG_CONFIG_HOME");
    qputenv("HOME", QFile::encodeName(home.path()));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.path()));  // no folders of the user's own
    const auto startsIn = [] {
      const std::unique_ptr<QFileDialog> dialog(newOpenFileDialog(nullptr));
      return dialog->directory().absolutePath();
    };
    const QString first = startsIn();

    QTimer pick;
    connect(&pick, &QTimer::timeout, [&] {
      auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
      if (!dialog || !dialog->isVisible()) return;
      pick.stop();
      // The file's whole path typed in, and Enter.
      auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
      name->setText(file);
      QTest::keyClick(name, Qt::Key_Return);
    });
    pick.start(10);
    QWidget owner;
    const QString chosen = chooseInputFile(&owner);
    const QString next = startsIn();  // the settings hold it, as for a new start
    QVERIFY(last.remove());
    const QString afterRemoval = startsIn();
    qputenv("HOME", oldHome);
    qputenv("XDG_CONFIG_HOME", oldConfig);

    QCOMPARE(first, documents);
    QCOMPARE(chosen, file);
    QCOMPARE(next, QFileInfo(file).absolutePath());
    QCOMPARE(afterRemoval, documents);
  }

  void closingEndsTheProgramWithoutAQuestion_data() {
    QTest::addColumn<int>("way");
    QTest::newRow("File > Close") << 0;
    QTest::newRow("Ctrl+Q") << 1;
    QTest::newRow("close request") << 2;
  }
  void closingEndsTheProgramWithoutAQuestion() {
    QFETCH(int, way);
    Harness h;
    QVERIFY(h.active());
    QSignalSpy closed(h.mw.get(), &MainWindow::closed);
    switch (way) {
      case 0:
        clickMenuItem(h, "submF", "closeMn");
        break;
      case 1:
        QTest::keyClick(h.mw.get(), Qt::Key_Q, Qt::ControlModifier);
        break;
      default:
        // close() returns false when the window ignores the close event. The window is hidden and
        // reports closed by itself, as the checks below demand for all three ways.
        QVERIFY(!h.mw->close());
        break;
    }
    QCOMPARE(closed.count(), 1);
    QVERIFY(!h.mw->isVisible());
    QVERIFY(!QApplication::activeModalWidget());
  }
};

}  // namespace edi::gui::test

// Supplies main() with an application object and runs the slots. The .moc include has to follow
// the class, because a Q_OBJECT class defined in a .cpp file gets its meta-object code that way.
QTEST_MAIN(edi::gui::test::MainWindowTest)
#include "main_window_test.moc"
