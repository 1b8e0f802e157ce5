// A thousand runs of the window with cancel requests at random moments, overlapping runs,
// and closes and teardowns in the middle of runs: nothing hangs or crashes, and every row
// stands for a complete, valid copy of its input.
#include <QDir>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "gui/window_harness.h"
#include "support/copy_frame.h"
#include "support/files.h"
#include "support/interchange.h"

namespace edi::gui::test {
namespace {

constexpr int kHangMs = 60000;  // far beyond any run here: only a hang reaches it

// Inputs by stem: one below the first cancel check, and two that pass several checks.
const std::map<QString, int> kSegments = {{"small", 40}, {"medium", 350}, {"large", 1200}};

std::string interchangeOf(int segments) {
  std::vector<std::string> body{"GS*HC*SUBMITTER*RECEIVER*20180315*1407*1*X*005010X222A1"};
  for (int i = 1; i < segments - 1; ++i) {
    body.push_back("NM1*IL*1*DOE" + std::to_string(i) + "*JANE****MI*" + std::to_string(100000000 + i));
  }
  return testkit::Interchange(body, "\r\n");
}

}  // namespace

class RunsStressTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() {
    QVERIFY(dir_.isValid());
    for (const auto& [stem, segments] : kSegments) {
      const std::string bytes = interchangeOf(segments);
      QVERIFY(testkit::WriteFile(input(stem).toStdString(), bytes));
      frames_.emplace(stem, testkit::FrameOf(bytes));
    }
  }

  void aThousandRunsWithCancelsAndOverlaps() {
    Harness h;
    QVERIFY(h.active());
    plainNames(h);
    std::mt19937 rng(20261215);
    int checked = 0;
    for (int run = 0; run < 1000; ++run) {
      QVERIFY(dropFiles(h.panel(), randomFiles(rng)));
      // A random moment: at once, or after the window has carried out some of the run.
      QTest::qWait(static_cast<int>(rng() % 3));
      switch (rng() % 4) {
        case 0:
          QTest::keyClick(h.mw.get(), Qt::Key_B, Qt::ControlModifier);
          break;
        case 1:
          QVERIFY(dropFiles(h.panel(), randomFiles(rng)));  // a second run beside the first
          if (rng() % 2 == 0) h.mw->cancel();
          break;
        default:
          break;
      }
      QVERIFY(QTest::qWaitFor([&h] { return h.idle(); }, kHangMs));
      QCOMPARE(h.mw->workingRuns(), std::size_t{0});
      checked = checkRows(h, checked);
      if (QTest::currentTestFailed()) return;
    }
    QCOMPARE(h.panel()->message(), QStringLiteral("Finished."));
  }

  void closingOrDestroyingTheWindowInTheMiddleOfRuns() {
    std::mt19937 rng(7);
    for (int round = 0; round < 60; ++round) {
      std::optional<Harness> h(std::in_place);
      QVERIFY(h->active());
      plainNames(*h);
      QSignalSpy closed(h->mw.get(), &MainWindow::closed);
      QVERIFY(dropFiles(h->panel(), {input("large"), input("medium"), input("large")}));
      if (rng() % 2 == 0) QVERIFY(dropFiles(h->panel(), randomFiles(rng)));
      QTest::qWait(static_cast<int>(rng() % 4));
      if (round % 3 == 2) {
        h.reset();  // torn down with runs working: the window must still stop and join them
        continue;
      }
      QTest::keyClick(h->mw.get(), Qt::Key_Q, Qt::ControlModifier);
      QVERIFY(QTest::qWaitFor([&closed] { return closed.count() == 1; }, kHangMs));
      // Closing stops waiting after a while, and a loaded machine may take longer than that
      // to let the runs reach their next check; they must still end.
      QVERIFY(QTest::qWaitFor([&h] { return h->mw->workingRuns() == 0; }, kHangMs));
      checkRows(*h, 0);
      if (QTest::currentTestFailed()) return;
    }
  }

 private:
  QString input(const QString& stem) const { return QDir(dir_.path()).filePath(stem + ".x12"); }

  // Output names without date and time: the stem, an underscore and the number.
  static void plainNames(Harness& h) {
    h.action("outDateMn")->trigger();
    h.action("outTimeMn")->trigger();
  }

  QStringList randomFiles(std::mt19937& rng) const {
    static const QStringList stems = {"small", "medium", "large"};
    QStringList files;
    for (int n = 1 + static_cast<int>(rng() % 3); n > 0; --n) files.append(input(stems[static_cast<int>(rng() % 3)]));
    return files;
  }

  // Checks the rows from `from` on against their inputs and removes their files, so that
  // the disk does not fill; returns the number of rows checked in all.
  int checkRows(Harness& h, int from) {
    const int rows = h.output()->topLevelItemCount();
    for (int i = from; i < rows; ++i) {
      const QStringList row = h.row(i);
      const QString stem = QFileInfo(row.at(0)).completeBaseName().section(u'_', 0, 0);
      const auto frame = frames_.find(stem);
      if (frame == frames_.end()) {
        QTest::qFail(qPrintable("a row for no input: " + row.at(0)), __FILE__, __LINE__);
        return rows;
      }
      const std::string copy = testkit::ReadFile(row.at(0).toStdString());
      const std::string fault = testkit::CopyFault(frame->second, copy);
      if (copy.size() != frame->second.bytes.size() || !fault.empty() ||
          row.at(1) != QString::number(frame->second.ids.size())) {
        QTest::qFail(qPrintable(row.join(u' ') + " is not a complete copy: " + QString::fromStdString(fault)), __FILE__,
                     __LINE__);
        return rows;
      }
    }
    // Outputs of cancelled files have no row; they go as well.
    for (const QString& name : QDir(dir_.path()).entryList({"*_*.x12"}, QDir::Files)) QDir(dir_.path()).remove(name);
    return rows;
  }

  QTemporaryDir dir_;
  std::map<QString, testkit::Frame> frames_;
};

}  // namespace edi::gui::test

QTEST_MAIN(edi::gui::test::RunsStressTest)
#include "runs_stress_test.moc"
