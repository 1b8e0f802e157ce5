// Whole runs over real files as a user makes them in the window: rows, end messages,
// errors, cancels, options, overlapping runs, closing while a run works, hostile inputs and
// names that are not UTF-8. What the runs themselves promise, with no window, is in
// runs_without_window_test.
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QLabel>
#include <QMenu>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>

#include "claimgen/claimgen.h"
#include "edi/parser/x12.h"
#include "held_files.h"
#include "open_file_dialog.h"
#include "path_bridge.h"
#include "run_inputs.h"
#include "single_instance.h"
#include "support/files.h"
#include "support/interchange.h"
#include "window_harness.h"

// Makes, in dir, an input that is no file to read, and returns its path; empty when it cannot.
using MakeInput = QByteArray (*)(const QDir& dir);
Q_DECLARE_METATYPE(MakeInput)

namespace edi::gui::test {
namespace {

// Opens and closes the write end of the pipe at path, if it is one: a run waiting in the
// open of its read end goes on and reads nothing.
void letGoOfPipe(const QByteArray& path) {
  struct stat st {};
  if (::lstat(path.constData(), &st) != 0 || !S_ISFIFO(st.st_mode)) return;
  const int fd = ::open(path.constData(), O_WRONLY | O_NONBLOCK);
  if (fd >= 0) ::close(fd);
}

// Output names without date and time: the stem, an underscore and the number.
void plainNames(Harness& h) {
  h.action("outDateMn")->trigger();
  h.action("outTimeMn")->trigger();
}

enum Obstacle { kNoObstacle, kFileInTheWay, kLinkInTheWay };

// A window whose runs stop in the middle of the inputs made by heldInput until told.
struct HeldHarness : Harness {
  HeldFiles held{*mw};

  // A new input of four segments at dir/name, held.
  QString heldInput(const QDir& dir, const QString& name, HeldFiles::Cancel cancel = HeldFiles::Cancel::kHonoured) {
    const QString path = writeInterchange(dir, name, 4);
    held.hold(path, cancel);
    return path;
  }
};

}  // namespace

class RunsTest : public QObject {
  Q_OBJECT

 private slots:
  void init() {
    freshSettings();
    dir_.emplace();
    QVERIFY(dir_->isValid());
  }
  void cleanup() { dir_.reset(); }

  void threeDroppedFilesGiveThreeRowsInDropOrder() {
    Harness h;
    QVERIFY(QTest::qWaitForWindowExposed(h.mw.get()));
    const QDir dir(dir_->path());
    const QStringList files{writeInterchange(dir, "charlie.x12", 7), writeInterchange(dir, "alpha.x12", 3),
                            writeInterchange(dir, "bravo.edi", 5)};
    QVERIFY(dropFiles(h.panel(), files));
    QCOMPARE(h.panel()->message(), QStringLiteral("Running. Please wait..."));
    QVERIFY(h.running());
    QVERIFY(!h.action("runBtn")->isEnabled());
    QVERIFY(h.action("cancelBtn")->isEnabled());

    QTRY_VERIFY(h.idle());
    QCOMPARE(h.panel()->message(), QStringLiteral("Finished."));
    QCOMPARE(outlineColour(h.panel()), QColor(220, 220, 220));
    QCOMPARE(h.output()->topLevelItemCount(), 3);
    const struct {
      const char* stem;
      const char* ext;
      const char* count;
    } rows[] = {{"charlie", ".x12", "7"}, {"alpha", ".x12", "3"}, {"bravo", ".edi", "5"}};
    for (int i = 0; i < 3; ++i) {
      const QStringList row = h.row(i);
      const QFileInfo out(row.at(0));
      QVERIFY2(out.isFile(), qPrintable(row.at(0)));
      QCOMPARE(out.absolutePath(), dir.absolutePath());
      QVERIFY(out.fileName().startsWith(rows[i].stem));
      QVERIFY(out.fileName().endsWith(rows[i].ext));
      QCOMPARE(row.at(1), QString::fromLatin1(rows[i].count));
    }
  }

  // A drop of several files with one bad among them, as a user makes it: the panel must say
  // which file failed, whatever the error, and how many dropped after it were left undone.
  void aFailingFileStopsTheRunNamesItselfAndTheNextRunStartsClean_data() {
    QTest::addColumn<QByteArray>("contents");  // null: no such file
    QTest::addColumn<QString>("error");        // empty: what Write says about it
    QTest::addColumn<int>("after");            // files dropped after it
    QTest::addColumn<QString>("undone");       // what the message then adds
    QTest::newRow("a missing file, one after it")
        << QByteArray() << QString() << 1 << QStringLiteral("; 1 file after it was not processed");
    QTest::newRow("a file that is no interchange, 32 after it")
        << QByteArray("Notes on the claims of March, to be read before the run.\n").repeated(4)
        << textFromCore(parser::ErrNoISA.message()) << 32 << QStringLiteral("; 32 files after it were not processed");
    QTest::newRow("a header cut short, the last file")
        << QByteArray("ISA*00*          *00*") << textFromCore(parser::ErrNoX12Seps.message()) << 0 << QString();
  }
  void aFailingFileStopsTheRunNamesItselfAndTheNextRunStartsClean() {
    QFETCH(QByteArray, contents);
    QFETCH(QString, error);
    QFETCH(int, after);
    QFETCH(QString, undone);
    Harness h;
    QVERIFY(QTest::qWaitForWindowExposed(h.mw.get()));
    const QDir dir(dir_->path());
    const QString bad = dir.filePath("bad.x12");
    if (contents.isNull()) {
      error = textFromCore(deidentify::Write(bad.toStdString(), {}, nullptr).err.message());
    } else {
      QVERIFY(testkit::WriteFile(bad.toStdString(), contents.toStdString()));
    }
    QVERIFY(!error.isEmpty());
    QStringList drop{writeInterchange(dir, "alpha.x12", 4), bad};
    for (int i = 0; i < after; ++i) drop.append(writeInterchange(dir, QStringLiteral("charlie%1.x12").arg(i), 4));
    QVERIFY(dropFiles(h.panel(), drop));
    QTRY_VERIFY(h.idle());
    QCOMPARE(h.panel()->message(), bad + ": " + error + undone);
    QVERIFY(h.panel()->isError());
    QCOMPARE(outlineColour(h.panel()), QColor(255, 128, 128));
    QCOMPARE(h.output()->topLevelItemCount(), 1);
    QVERIFY(QFileInfo(h.row(0).at(0)).fileName().startsWith("alpha"));
    QCOMPARE(named(dir, "charlie").size(), after);  // the inputs alone

    QVERIFY(dropFiles(h.panel(), {dir.filePath("alpha.x12")}));
    QCOMPARE(h.panel()->message(), QStringLiteral("Running. Please wait..."));
    QCOMPARE(outlineColour(h.panel()), QColor(220, 220, 220));
    QTRY_VERIFY(h.idle());
    QCOMPARE(h.output()->topLevelItemCount(), 2);
  }

  // Each way a user cancels: the shortcuts, the File menu and the toolbar button.
  void cancelInTheMiddleOfAFileStopsTheRunThere_data() {
    QTest::addColumn<int>("way");
    QTest::newRow("Ctrl+B") << 0;
    QTest::newRow("File > Cancel") << 1;
    QTest::newRow("toolbar Cancel") << 2;
    QTest::newRow("Esc") << 3;
  }
  void cancelInTheMiddleOfAFileStopsTheRunThere() {
    QFETCH(int, way);
    HeldHarness h;
    QVERIFY(h.active());
    const QDir dir(dir_->path());
    const QString bravo = h.heldInput(dir, "bravo.x12");
    QVERIFY(
        dropFiles(h.panel(), {writeInterchange(dir, "alpha.x12", 4), bravo, writeInterchange(dir, "charlie.x12", 4)}));
    QTRY_COMPARE(h.output()->topLevelItemCount(), 1);
    QVERIFY(h.running());
    switch (way) {
      case 0:
        QTest::keyClick(h.mw.get(), Qt::Key_B, Qt::ControlModifier);
        break;
      case 1:
        clickMenuItem(h, "submF", "cancelMn");
        break;
      case 2:
        QTest::mouseClick(h.button("cancelBtn"), Qt::LeftButton);
        break;
      default:
        QTest::keyClick(h.mw.get(), Qt::Key_Escape);
        break;
    }
    h.held.step(bravo);
    QTRY_VERIFY(h.idle());
    QCOMPARE(h.panel()->message(), QStringLiteral("Finished."));
    QVERIFY(!h.panel()->isError());
    QCOMPARE(h.output()->topLevelItemCount(), 1);
    QCOMPARE(named(dir, "charlie"), QStringList{"charlie.x12"});
  }

  // A row says what stayed in its copy that may tell who a person is; under the Safe Harbor
  // profile nothing does, and the next run follows the profile chosen.
  void eachRowSaysWhatStayedAndTheProfileAppliesToTheNextRun() {
    Harness h;
    QVERIFY(h.active());
    plainNames(h);
    const QDir dir(dir_->path());
    const std::string claim = testkit::Interchange(
        {kGroup, "NM1*IL*1*LEE*AL****MI*123456789", "DMG*D8*19500521*F", "GE*1*1", "IEA*1*000000001"});
    const QString path = dir.filePath(QStringLiteral("claim.x12"));
    QVERIFY(testkit::WriteFile(path.toStdString(), claim));
    const struct {
      const char* profile;
      QString tip;
      const char* birth;
    } runs[] = {
        {"asSpecifiedMn", QStringLiteral("kept as specified: 2 person names, 1 birth date"), "DMG*D8*19500521*F"},
        {"safeHarborMn", QString(), "DMG*D8*19500101*F"},
    };
    for (int i = 0; i < 2; ++i) {
      h.action(runs[i].profile)->trigger();
      QVERIFY(dropFiles(h.panel(), {path}));
      QTRY_VERIFY(h.idle());
      QCOMPARE(h.output()->topLevelItemCount(), i + 1);
      const QTreeWidgetItem* row = h.output()->topLevelItem(i);
      QCOMPARE(row->toolTip(0), runs[i].tip);
      QCOMPARE(row->icon(0).isNull(), runs[i].tip.isEmpty());
      const std::string copy = testkit::ReadFile(row->text(0).toStdString());
      QVERIFY2(copy.find(runs[i].birth) != std::string::npos, copy.c_str());
      QCOMPARE(copy.size(), claim.size());
    }
  }

  // Text and numbers switched off before the profile is chosen do not weaken it.
  void theProfileReplacesTextAndNumbersWhateverTheirCheckMarks() {
    Harness h;
    QVERIFY(h.active());
    plainNames(h);
    h.action("deTextMn")->trigger();
    h.action("deNumMn")->trigger();
    h.action("safeHarborMn")->trigger();
    const QDir dir(dir_->path());
    const std::string claim = testkit::Interchange({kGroup, "NM1*IL*1*LEEWARD*ALBERTA****MI*123456789"});
    const QString path = dir.filePath(QStringLiteral("claim.x12"));
    QVERIFY(testkit::WriteFile(path.toStdString(), claim));
    QVERIFY(dropFiles(h.panel(), {path}));
    QTRY_VERIFY(h.idle());
    QCOMPARE(h.output()->topLevelItemCount(), 1);
    const std::string copy = testkit::ReadFile(h.output()->topLevelItem(0)->text(0).toStdString());
    for (const char* kept : {"LEEWARD", "ALBERTA", "123456789"}) QVERIFY2(copy.find(kept) == std::string::npos, kept);
    QCOMPARE(copy.size(), claim.size());
  }

  // An input cut short is copied all the same, and its row says where it ends with the
  // warning a row gives for what stayed; a whole input's row gives none.
  void aCutInputsRowSaysWhereItEnds() {
    Harness h;
    QVERIFY(h.active());
    plainNames(h);
    const QDir dir(dir_->path());
    const std::vector<std::string> claim = {kGroup, "ST*837*0001", "NM1*IL*1*WHITAKER*THEODORE****MI*123456789"};
    std::vector<std::string> whole = claim;
    whole.insert(whole.end(), {"SE*3*0001", "GE*1*1", "IEA*1*000000001"});
    const struct {
      QString name;
      std::string bytes;
      QString tip;
    } files[] = {
        {QStringLiteral("whole.x12"), testkit::Interchange(whole), QString()},
        {QStringLiteral("cut.x12"), testkit::Interchange(claim) + "\nCLM*A37YH66",
         QStringLiteral("the input ends inside segment 5 (CLM), without SE, GE and IEA")},
    };
    QStringList paths;
    for (const auto& f : files) {
      paths << dir.filePath(f.name);
      QVERIFY(testkit::WriteFile(paths.back().toStdString(), f.bytes));
    }
    QVERIFY(dropFiles(h.panel(), paths));
    QTRY_VERIFY(h.idle());
    QCOMPARE(h.panel()->message(), QStringLiteral("Finished."));
    QCOMPARE(h.output()->topLevelItemCount(), 2);
    for (int i = 0; i < 2; ++i) {
      const QTreeWidgetItem* row = h.output()->topLevelItem(i);
      QCOMPARE(row->toolTip(0), files[i].tip);
      QCOMPARE(row->icon(0).isNull(), files[i].tip.isEmpty());
      QCOMPARE(testkit::ReadFile(row->text(0).toStdString()).size(), files[i].bytes.size());
    }
  }

  void aCheckMarkChangedDuringARunCountsFromTheNextRun() {
    HeldHarness h;
    QVERIFY(h.active());
    const QDir dir(dir_->path());
    const QString bravo = h.heldInput(dir, "bravo.x12");
    QVERIFY(dropFiles(h.panel(), {bravo}));
    plainNames(h);
    QVERIFY(h.running());
    h.held.release(bravo);
    QTRY_VERIFY(h.idle());
    QVERIFY(dropFiles(h.panel(), {writeInterchange(dir, "alpha.x12", 4)}));
    QTRY_VERIFY(h.idle());

    QCOMPARE(h.output()->topLevelItemCount(), 2);
    const QRegularExpression dated(R"(^bravo\d{4}-\d\d-\d\d-\d\d-\d\d-\d\d_\d+\.x12$)");
    const QRegularExpression plain(R"(^alpha_\d+\.x12$)");
    QVERIFY2(dated.match(QFileInfo(h.row(0).at(0)).fileName()).hasMatch(), qPrintable(h.row(0).at(0)));
    QVERIFY2(plain.match(QFileInfo(h.row(1).at(0)).fileName()).hasMatch(), qPrintable(h.row(1).at(0)));
  }

  void overlappingRunsStayRunningAndCancelReachesTheOneLeft() {
    HeldHarness h;
    QVERIFY(h.active());
    const QDir dir(dir_->path());
    const QString bravo = h.heldInput(dir, "bravo.x12");
    QVERIFY(dropFiles(h.panel(), {bravo}));
    QVERIFY(dropFiles(h.panel(), {writeInterchange(dir, "alpha.x12", 4)}));
    QTRY_COMPARE(h.mw->workingRuns(), std::size_t{1});
    QCOMPARE(h.output()->topLevelItemCount(), 1);
    QVERIFY(h.running());
    QCOMPARE(h.panel()->message(), QStringLiteral("Running. Please wait..."));

    QTest::keyClick(h.mw.get(), Qt::Key_B, Qt::ControlModifier);
    h.held.step(bravo);
    QTRY_VERIFY(h.idle());
    QCOMPARE(h.panel()->message(), QStringLiteral("Finished."));
    QCOMPARE(h.output()->topLevelItemCount(), 1);
  }

  // Files that a later start hands over bring a minimised window back to the front and run
  // as a drop does.
  void handedFilesRaiseTheWindowAndRun() {
    Harness h;
    QVERIFY(QTest::qWaitForWindowExposed(h.mw.get()));
    QTemporaryDir sockets;
    QVERIFY(sockets.isValid());
    SingleInstance instance(sockets.filePath(QStringLiteral("test.socket")));
    QVERIFY(!instance.handOver({}));  // nobody listens yet: this one does from now on
    connect(&instance, &SingleInstance::filesArrived, h.mw.get(), &MainWindow::takeHandedFiles);
    h.mw->showMinimized();
    QTRY_VERIFY(h.mw->isMinimized());

    const QDir dir(dir_->path());
    const QByteArrayList files{pathToCore(writeInterchange(dir, "alpha.x12", 3)),
                               pathToCore(writeInterchange(dir, "bravo.x12", 5))};
    std::atomic<bool> taken = false;
    std::thread later([&] { taken = sendFiles(sockets.filePath(QStringLiteral("test.socket")), files); });
    QTRY_COMPARE(h.output()->topLevelItemCount(), 2);
    later.join();
    QVERIFY(taken);
    QVERIFY(!h.mw->isMinimized());
    QVERIFY(h.mw->isVisible());
    QTRY_VERIFY(h.idle());
    QCOMPARE(h.row(0).at(1), QStringLiteral("3"));
    QCOMPARE(h.row(1).at(1), QStringLiteral("5"));
  }

  // A row leads to its copy: a double-click shows the copy in its folder, and the row's
  // context menu shows it there too, copies its path, or tells what stayed in it.
  void rowsLeadToTheirCopies() {
    Harness h;
    QVERIFY(h.active());
    QStringList shown;
    h.mw->setFolderOpener([&shown](const QString& file) { shown.append(file); });
    const QDir dir(dir_->path());
    const std::string claim = testkit::Interchange({kGroup, "NM1*IL*1*LEE*AL****MI*123456789", "DMG*D8*19500521*F"});
    const QString path = dir.filePath(QStringLiteral("claim.x12"));
    QVERIFY(testkit::WriteFile(path.toStdString(), claim));
    QVERIFY(dropFiles(h.panel(), {path, writeInterchange(dir, "other.x12", 3)}));
    QTRY_VERIFY(h.idle());
    QCOMPARE(h.output()->topLevelItemCount(), 2);
    const QString copy = h.row(0).at(0);
    QWidget* rows = h.output()->viewport();
    const QPoint first = h.output()->visualItemRect(h.output()->topLevelItem(0)).center();

    // A double-click: the first click, then the second that the system reports as double.
    QTest::mouseClick(rows, Qt::LeftButton, {}, first);
    QTest::mouseDClick(rows, Qt::LeftButton, {}, first);
    QCOMPARE(shown, QStringList{copy});

    // Opens the row's menu as a right click does, and picks the entry.
    const auto pick = [&](const char* entry) {
      QContextMenuEvent click(QContextMenuEvent::Mouse, first, rows->mapToGlobal(first));
      QCoreApplication::sendEvent(rows, &click);
      QMenu* menu = nullptr;
      QTRY_VERIFY((menu = h.mw->findChild<QMenu*>(QStringLiteral("rowMenu"))) && menu->isVisible());
      QStringList texts;
      for (const QAction* a : menu->actions()) texts.append(a->text());
      QCOMPARE(texts, (QStringList{"&Show in Folder", "&Copy Path", "&What Stayed…"}));
      QAction* action = menu->findChild<QAction*>(QString::fromLatin1(entry));
      QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(action).center());
      QTRY_VERIFY(!h.mw->findChild<QMenu*>(QStringLiteral("rowMenu")));
    };
    pick("showInFolderMn");
    QCOMPARE(shown, (QStringList{copy, copy}));
    pick("copyPathMn");
    QCOMPARE(QGuiApplication::clipboard()->text(), QDir::toNativeSeparators(copy));
    pick("whatStayedMn");
    QDialog* stayed = nullptr;
    QTRY_VERIFY((stayed = h.mw->findChild<QDialog*>(QStringLiteral("whatStayed"))) && stayed->isVisible());
    const QString counts = stayed->findChild<QLabel*>(QStringLiteral("whatStayedCounts"))->text();
    for (const char* says :
         {"That may tell who someone is:\n  person name: 2\n  birth date: 1\n", "Every value kept, by reason:\n",
          "  exempt segment: ", "Note: kept as specified: 2 person names, 1 birth date"}) {
      QVERIFY2(counts.contains(QString::fromUtf8(says)), qPrintable(counts));
    }
    stayed->close();
    // A click beside the rows opens no menu.
    QContextMenuEvent beside(QContextMenuEvent::Mouse, QPoint(5, rows->height() - 5),
                             rows->mapToGlobal(QPoint(5, rows->height() - 5)));
    QCoreApplication::sendEvent(rows, &beside);
    QVERIFY(!h.mw->findChild<QMenu*>(QStringLiteral("rowMenu")));
  }

  void theToolbarButtonRunsTheOneFileChosen() {
    Harness h;
    QVERIFY(QTest::qWaitForWindowExposed(h.mw.get()));
    h.answer = writeInterchange(QDir(dir_->path()), "alpha.x12", 6);
    QTest::mouseClick(h.button("runBtn"), Qt::LeftButton);
    QCOMPARE(h.dialogs, 1);
    QVERIFY(h.running());
    QTRY_VERIFY(h.idle());
    QCOMPARE(h.output()->topLevelItemCount(), 1);
    QCOMPARE(h.row(0).at(1), QStringLiteral("6"));
  }

  void closingDuringARunWaitsForItsThread() {
    HeldHarness h;
    QVERIFY(h.active());
    const QDir dir(dir_->path());
    const QString bravo = h.heldInput(dir, "bravo.x12");
    QSignalSpy closed(h.mw.get(), &MainWindow::closed);
    QVERIFY(dropFiles(h.panel(), {bravo, writeInterchange(dir, "charlie.x12", 4)}));
    QTest::keyClick(h.mw.get(), Qt::Key_Q, Qt::ControlModifier);
    QVERIFY(!h.mw->isVisible());
    QCOMPARE(closed.count(), 0);
    h.held.step(bravo);
    QTRY_COMPARE(closed.count(), 1);
    QCOMPARE(h.mw->workingRuns(), std::size_t{0});
    QCOMPARE(named(dir, "charlie"), QStringList{"charlie.x12"});
  }

  // A real copy under way, cancelled or closed in the middle: it leaves no copy, and no
  // partial file either.
  void aCopyCancelledOrClosedInTheMiddleLeavesNothing_data() {
    QTest::addColumn<bool>("close");
    QTest::newRow("Cancel") << false;
    QTest::newRow("Close") << true;
  }
  void aCopyCancelledOrClosedInTheMiddleLeavesNothing() {
    QFETCH(bool, close);
    Harness h;
    QVERIFY(h.active());
    const QDir dir(dir_->path());
    const QString big = dir.filePath("big.x12");
    QVERIFY(testkit::WriteFile(big.toStdString(), claimgen::GenerateString({.bytes = 64'000'000})));
    QSignalSpy closed(h.mw.get(), &MainWindow::closed);
    QVERIFY(dropFiles(h.panel(), {big}));
    // Once its partial file holds a good part of the copy, long before it could be whole.
    const auto partialSize = [&dir] {
      const QFileInfoList partial = dir.entryInfoList({"*.partial"}, QDir::Files | QDir::Hidden);
      return partial.isEmpty() ? 0 : partial.constFirst().size();
    };
    QElapsedTimer waited;
    waited.start();
    while (partialSize() < 1'000'000 && waited.elapsed() < 20000) {
      QCoreApplication::processEvents();
      QThread::msleep(1);
    }
    QVERIFY(h.running());
    if (close) {
      QTest::keyClick(h.mw.get(), Qt::Key_Q, Qt::ControlModifier);
      QTRY_COMPARE(closed.count(), 1);
    } else {
      QTest::keyClick(h.mw.get(), Qt::Key_B, Qt::ControlModifier);
      QTRY_VERIFY(h.idle());
      QCOMPARE(h.panel()->message(), QStringLiteral("Finished."));
      QCOMPARE(h.output()->topLevelItemCount(), 0);
    }
    QCOMPARE(dir.entryList(QDir::Files | QDir::Hidden | QDir::System), QStringList{"big.x12"});
  }

  // Inputs as a user meets them that are no file to read: the run ends at once with the
  // error in the panel, and nothing is written.
  void inputsThatAreNoFileFailAtOnceAndWriteNothing_data() {
    QTest::addColumn<MakeInput>("make");
    QTest::newRow("named pipe without a writer") << MakeInput([](const QDir& dir) {
      const QByteArray path = QFile::encodeName(dir.filePath("pipe.x12"));
      return ::mkfifo(path.constData(), 0600) == 0 ? path : QByteArray();
    });
    QTest::newRow("/dev/null") << MakeInput([](const QDir&) { return QByteArray("/dev/null"); });
    QTest::newRow("folder") << MakeInput([](const QDir& dir) {
      return dir.mkdir("folder.x12") ? QFile::encodeName(dir.filePath("folder.x12")) : QByteArray();
    });
  }
  void inputsThatAreNoFileFailAtOnceAndWriteNothing() {
    QFETCH(MakeInput, make);
    Harness h;
    QVERIFY(QTest::qWaitForWindowExposed(h.mw.get()));
    const QByteArray input = make(QDir(dir_->path()));
    QVERIFY(!input.isEmpty());
    const QByteArray folder = input.left(input.lastIndexOf('/'));
    const QByteArrayList before = entriesOf(folder);

    QVERIFY(dropPaths(h.panel(), {input}));
    const bool ended = QTest::qWaitFor([&h] { return h.idle(); }, 10000);
    letGoOfPipe(input);  // a run stuck in the pipe's open must not hang the test
    QVERIFY(ended);
    QVERIFY(h.panel()->isError());
    QCOMPARE(outlineColour(h.panel()), QColor(255, 128, 128));
    const QString opened = QFile::decodeName(input) + ": open " + QFile::decodeName(input) + ": ";
    QVERIFY2(h.panel()->message().startsWith(opened), qPrintable(h.panel()->message()));
    QCOMPARE(h.output()->topLevelItemCount(), 0);
    QCOMPARE(entriesOf(folder), before);
  }

  // Inputs whose copy must land beside them under a name of its own, whatever the name
  // holds and whatever already sits where the next copy would go.
  void copiesLandBesideTheInputAndNeverOverAnExistingName_data() {
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<int>("obstacle");
    QTest::newRow("a Latin-1 name") << QByteArray("caf\xE9.x12") << int(kNoObstacle);
    QTest::newRow("the next output name taken by a file") << QByteArray("alpha.x12") << int(kFileInTheWay);
    QTest::newRow("the next output name taken by a link to nothing") << QByteArray("bravo.x12") << int(kLinkInTheWay);
  }
  void copiesLandBesideTheInputAndNeverOverAnExistingName() {
    QFETCH(QByteArray, name);
    QFETCH(int, obstacle);
    Harness h;
    QVERIFY(QTest::qWaitForWindowExposed(h.mw.get()));
    plainNames(h);
    const QByteArray folder = dir_->bytes();
    const QByteArray input = folder + '/' + name;
    const std::string bytes = testkit::Interchange({kGroup, kData, kData});
    QVERIFY(testkit::WriteFile(input.toStdString(), bytes));
    const QByteArray stem = name.left(name.lastIndexOf('.'));
    const QRegularExpression copyName(R"(^_(\d+)\.x12$)");
    const QByteArray kept = "an earlier copy, to be kept\n";
    const QByteArray linkTarget = folder + "/target.x12";
    QByteArray inTheWay;

    // Two runs of the same input: the first shows which number comes next, and the second
    // finds that name taken.
    QByteArrayList seen = entriesOf(folder);
    for (int run = 0; run < 2; ++run) {
      QVERIFY(dropPaths(h.panel(), {input}));
      QTRY_VERIFY(h.idle());
      QCOMPARE(h.panel()->message(), QStringLiteral("Finished."));
      QByteArrayList added = entriesOf(folder);
      added.removeIf([&seen](const QByteArray& n) { return seen.contains(n); });
      QCOMPARE(added.size(), 1);
      const QByteArray copy = added.constFirst();
      seen.append(copy);
      QVERIFY2(copy.startsWith(stem), copy.constData());
      const QRegularExpressionMatch number = copyName.match(QString::fromLatin1(copy.mid(stem.size())));
      QVERIFY2(number.hasMatch(), copy.constData());
      QCOMPARE(testkit::ReadFile((folder + '/' + copy).toStdString()).size(), bytes.size());
      QCOMPARE(h.row(run), (QStringList{QFile::decodeName(folder + '/' + copy), QStringLiteral("4")}));
      if (run == 1 || obstacle == kNoObstacle) continue;

      inTheWay = stem + '_' + QByteArray::number(number.captured(1).toInt() + 1) + ".x12";
      const QByteArray path = folder + '/' + inTheWay;
      if (obstacle == kFileInTheWay) {
        QVERIFY(testkit::WriteFile(path.toStdString(), kept.toStdString()));
      } else {
        QVERIFY(::symlink(linkTarget.constData(), path.constData()) == 0);
      }
      seen.append(inTheWay);
    }
    QCOMPARE(h.output()->topLevelItemCount(), 2);
    if (obstacle == kFileInTheWay) {
      QCOMPARE(QByteArray::fromStdString(testkit::ReadFile((folder + '/' + inTheWay).toStdString())), kept);
    } else if (obstacle == kLinkInTheWay) {
      QCOMPARE(QFile::encodeName(QFile::symLinkTarget(QFile::decodeName(folder + '/' + inTheWay))), linkTarget);
      QVERIFY(!QFile::exists(QFile::decodeName(linkTarget)));
    }
  }

  // Where Qt itself hands a path over as text, a name that is not UTF-8 cannot arrive: Qt
  // puts U+FFFD in place of its bytes, with no way back, and its file dialog does not even
  // list such a file. (Drops as file managers make them, and the command line, carry the
  // bytes: see the rows above and program_test.)
  void aLatin1NameIsLostWhereQtCarriesItAsText_data() {
    QTest::addColumn<int>("road");
    QTest::newRow("a drop of a URL made from the name as text") << 0;
    QTest::newRow("the open-file dialog") << 1;
  }
  void aLatin1NameIsLostWhereQtCarriesItAsText() {
    QFETCH(int, road);
    Harness h;
    QVERIFY(h.active());
    const QByteArray folder = dir_->bytes();
    const QByteArray input = folder + "/caf\xE9.x12";
    QVERIFY(testkit::WriteFile(input.toStdString(), testkit::Interchange({kGroup, kData})));
    QTimer pickInDialog;
    if (road == 0) {
      QVERIFY(dropFiles(h.panel(), {QFile::decodeName(input)}));
    } else {
      // alpha.x12 shows when the dialog has listed the folder, which it does on a thread of its own.
      const QString alpha = writeInterchange(QDir(dir_->path()), "alpha.x12", 3);
      h.mw->setFileChooser(chooseInputFile);
      connect(&pickInDialog, &QTimer::timeout, [&] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (!dialog || !dialog->isVisible()) return;
        if (dialog->directory() != QDir(dir_->path())) dialog->setDirectory(dir_->path());
        auto* files = dialog->findChild<QFileSystemModel*>();
        const QModelIndex listed = files->index(dir_->path());
        if (files->rowCount(listed) == 0) return;
        pickInDialog.stop();
        bool offered = false;
        for (int i = 0; i < files->rowCount(listed); ++i) {
          const QString path = files->filePath(files->index(i, 0, listed));
          if (path == alpha) continue;
          dialog->selectFile(path);
          offered = true;
        }
        QMetaObject::invokeMethod(dialog, offered ? &QDialog::accept : &QDialog::reject);
      });
      pickInDialog.start(10);
      h.action("runMn")->trigger();
    }
    QTRY_VERIFY(h.idle());
    QByteArrayList copies = entriesOf(folder);
    copies.removeIf([](const QByteArray& name) { return !name.startsWith("caf\xE9_"); });
    QEXPECT_FAIL("", "Qt holds these paths as text, which cannot carry bytes that are not UTF-8", Abort);
    QCOMPARE(copies.size(), 1);
  }

 private:
  std::optional<TempFolder> dir_;
};

}  // namespace edi::gui::test

QTEST_MAIN(edi::gui::test::RunsTest)
#include "runs_test.moc"
