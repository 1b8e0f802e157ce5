// Whole runs over real files: rows, end messages, errors, cancels, overlapping runs and
// closing while a run works.
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "tests/gui/window_harness.h"
#include "tests/support/interchange.h"

namespace edi::gui::test {
namespace {

const std::string kGroup = "GS*HC*SUBMITTER*RECEIVER*20180315*1407*1*X*005010X222A1";
const std::string kData = "NM1*IL*1*DOE*JANE****MI*123456789";

// An interchange of `segments` segments, ISA included, at dir/name.
QString writeInterchange(const QDir& dir, const QString& name, int segments) {
  std::vector<std::string> body{kGroup};
  body.resize(segments - 1, kData);
  const std::string bytes = testkit::Interchange(body);
  const QString path = dir.filePath(name);
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly) || file.write(bytes.data(), qint64(bytes.size())) < 0) return {};
  return path;
}

// An input that ends only when the test says so: a pipe under a file name. A run reading it
// is certain to be in the middle of it until the test feeds the segments that reach the
// pass's next cancel check, or finishes it.
class HeldInput {
 public:
  explicit HeldInput(const QString& path) : path_(path) {
    if (::mkfifo(QFile::encodeName(path).constData(), 0600) != 0) return;
    // Read and write, so neither this open nor the run's open waits for the other end.
    fd_ = ::open(QFile::encodeName(path).constData(), O_RDWR | O_NONBLOCK);
    put(testkit::Isa() + "\n" + kGroup + "~");
  }
  ~HeldInput() { finish(); }
  HeldInput(const HeldInput&) = delete;
  HeldInput& operator=(const HeldInput&) = delete;

  bool ok() const { return fd_ >= 0; }
  const QString& path() const { return path_; }
  // Enough segments to pass at least one cancel check (one per 100 segments).
  void feedPastACheck() {
    for (int i = 0; i < 150; ++i) put("\n" + kData + "~");
  }
  // Ends the input, once the run has begun to read it: a run that opened the pipe only
  // after this end closed would wait for a writer for ever.
  void finish() {
    if (fd_ < 0) return;
    QTRY_VERIFY_WITH_TIMEOUT(unread() < written_, 10000);
    ::close(fd_);
    fd_ = -1;
  }

 private:
  int unread() const {
    int n = 0;
    return ::ioctl(fd_, FIONREAD, &n) == 0 ? n : -1;
  }
  void put(const std::string& bytes) {
    QVERIFY(fd_ >= 0 && ::write(fd_, bytes.data(), bytes.size()) == ssize_t(bytes.size()));
    written_ += int(bytes.size());
  }

  QString path_;
  int fd_ = -1;
  int written_ = 0;
};

// The files in dir whose names begin with stem.
QStringList named(const QDir& dir, const QString& stem) {
  return dir.entryList({stem + u'*'}, QDir::Files | QDir::System);
}

}  // namespace

class RunsTest : public QObject {
  Q_OBJECT

 private slots:
  void init() {
    dir_.emplace();
    QVERIFY(dir_->isValid());
  }
  void cleanup() { dir_.reset(); }

  void threeDroppedFilesGiveThreeRowsInDropOrder() {
    Harness h;
    QVERIFY(QTest::qWaitForWindowExposed(h.mw.get()));
    const QDir dir(dir_->path());
    const QStringList files{writeInterchange(dir, "charlie.x12", 7),
                            writeInterchange(dir, "alpha.x12", 3),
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
    const struct { const char* stem; const char* ext; const char* count; } rows[] = {
        {"charlie", ".x12", "7"}, {"alpha", ".x12", "3"}, {"bravo", ".edi", "5"}};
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

  void aFailingFileStopsTheRunAndTheNextRunStartsClean() {
    Harness h;
    QVERIFY(QTest::qWaitForWindowExposed(h.mw.get()));
    const QDir dir(dir_->path());
    const QString missing = dir.filePath("missing.x12");
    const std::string expected = deidentify::Write(missing.toStdString(), {}, nullptr).err.message();
    QVERIFY(!expected.empty());
    QVERIFY(dropFiles(h.panel(), {writeInterchange(dir, "alpha.x12", 4), missing,
                                  writeInterchange(dir, "charlie.x12", 4)}));
    QTRY_VERIFY(h.idle());
    QCOMPARE(h.panel()->message(), QString::fromStdString(expected));
    QVERIFY(h.panel()->isError());
    QCOMPARE(outlineColour(h.panel()), QColor(255, 128, 128));
    QCOMPARE(h.output()->topLevelItemCount(), 1);
    QVERIFY(QFileInfo(h.row(0).at(0)).fileName().startsWith("alpha"));
    QCOMPARE(named(dir, "charlie"), QStringList{"charlie.x12"});

    QVERIFY(dropFiles(h.panel(), {dir.filePath("alpha.x12")}));
    QCOMPARE(h.panel()->message(), QStringLiteral("Running. Please wait..."));
    QCOMPARE(outlineColour(h.panel()), QColor(220, 220, 220));
    QTRY_VERIFY(h.idle());
    QCOMPARE(h.output()->topLevelItemCount(), 2);
  }

  void cancelInTheMiddleOfAFileStopsTheRunThere() {
    Harness h;
    QVERIFY(h.active());
    const QDir dir(dir_->path());
    HeldInput held(dir.filePath("bravo.x12"));
    QVERIFY(held.ok());
    QVERIFY(dropFiles(h.panel(), {writeInterchange(dir, "alpha.x12", 4), held.path(),
                                  writeInterchange(dir, "charlie.x12", 4)}));
    QTRY_COMPARE(h.output()->topLevelItemCount(), 1);
    QVERIFY(h.running());
    QTest::keyClick(h.mw.get(), Qt::Key_B, Qt::ControlModifier);
    held.feedPastACheck();
    QTRY_VERIFY(h.idle());
    QCOMPARE(h.panel()->message(), QStringLiteral("Finished."));
    QVERIFY(!h.panel()->isError());
    QCOMPARE(h.output()->topLevelItemCount(), 1);
    QCOMPARE(named(dir, "charlie"), QStringList{"charlie.x12"});
  }

  void sixQuickCancelsStopTheRunOnce() {
    Harness h;
    QVERIFY(h.active());
    const QDir dir(dir_->path());
    HeldInput held(dir.filePath("bravo.x12"));
    QVERIFY(held.ok());
    QVERIFY(dropFiles(h.panel(), {held.path(), writeInterchange(dir, "charlie.x12", 4)}));
    for (int i = 0; i < 6; ++i) QTest::keyClick(h.mw.get(), Qt::Key_B, Qt::ControlModifier);
    held.feedPastACheck();
    QTRY_VERIFY(h.idle());
    QCOMPARE(h.panel()->message(), QStringLiteral("Finished."));
    QCOMPARE(h.output()->topLevelItemCount(), 0);
    QCOMPARE(named(dir, "charlie"), QStringList{"charlie.x12"});

    // The requests left over belonged to that run alone.
    QVERIFY(dropFiles(h.panel(), {dir.filePath("charlie.x12")}));
    QTRY_VERIFY(h.idle());
    QCOMPARE(h.output()->topLevelItemCount(), 1);
  }

  void aCheckMarkChangedDuringARunCountsFromTheNextRun() {
    Harness h;
    QVERIFY(h.active());
    const QDir dir(dir_->path());
    HeldInput held(dir.filePath("bravo.x12"));
    QVERIFY(held.ok());
    QVERIFY(dropFiles(h.panel(), {held.path()}));
    h.action("outDateMn")->trigger();
    h.action("outTimeMn")->trigger();
    QVERIFY(h.running());
    held.finish();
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
    Harness h;
    QVERIFY(h.active());
    const QDir dir(dir_->path());
    HeldInput held(dir.filePath("bravo.x12"));
    QVERIFY(held.ok());
    QVERIFY(dropFiles(h.panel(), {held.path()}));
    QVERIFY(dropFiles(h.panel(), {writeInterchange(dir, "alpha.x12", 4)}));
    QTRY_COMPARE(h.mw->workingRuns(), std::size_t{1});
    QCOMPARE(h.output()->topLevelItemCount(), 1);
    QVERIFY(h.running());
    QCOMPARE(h.panel()->message(), QStringLiteral("Running. Please wait..."));

    QTest::keyClick(h.mw.get(), Qt::Key_B, Qt::ControlModifier);
    held.feedPastACheck();
    QTRY_VERIFY(h.idle());
    QCOMPARE(h.panel()->message(), QStringLiteral("Finished."));
    QCOMPARE(h.output()->topLevelItemCount(), 1);
  }

  void anEarlierErrorOfAnOverlapOutranksTheLastFinish() {
    Harness h;
    QVERIFY(QTest::qWaitForWindowExposed(h.mw.get()));
    const QDir dir(dir_->path());
    HeldInput held(dir.filePath("bravo.x12"));
    QVERIFY(held.ok());
    const QString missing = dir.filePath("missing.x12");
    QVERIFY(dropFiles(h.panel(), {held.path()}));
    QVERIFY(dropFiles(h.panel(), {missing}));
    QTRY_COMPARE(h.mw->workingRuns(), std::size_t{1});
    QVERIFY(h.running());
    QVERIFY(!h.panel()->isError());

    held.finish();
    QTRY_VERIFY(h.idle());
    QCOMPARE(h.output()->topLevelItemCount(), 1);
    QVERIFY(h.panel()->isError());
    QVERIFY(h.panel()->message().contains(missing));
  }

  void anEmptyListFinishesAtOnce() {
    Harness h;
    h.mw->run({});
    QTRY_VERIFY(h.idle());
    QCOMPARE(h.panel()->message(), QStringLiteral("Finished."));
    QVERIFY(!h.panel()->isError());
    QCOMPARE(h.output()->topLevelItemCount(), 0);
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
    Harness h;
    QVERIFY(h.active());
    const QDir dir(dir_->path());
    HeldInput held(dir.filePath("bravo.x12"));
    QVERIFY(held.ok());
    QSignalSpy closed(h.mw.get(), &MainWindow::closed);
    QVERIFY(dropFiles(h.panel(), {held.path(), writeInterchange(dir, "charlie.x12", 4)}));
    QTest::keyClick(h.mw.get(), Qt::Key_Q, Qt::ControlModifier);
    QVERIFY(!h.mw->isVisible());
    QCOMPARE(closed.count(), 0);
    held.feedPastACheck();
    QTRY_COMPARE(closed.count(), 1);
    QCOMPARE(h.mw->workingRuns(), std::size_t{0});
    QCOMPARE(named(dir, "charlie"), QStringList{"charlie.x12"});
  }

 private:
  std::optional<QTemporaryDir> dir_;
};

}  // namespace edi::gui::test

QTEST_MAIN(edi::gui::test::RunsTest)
#include "runs_test.moc"
