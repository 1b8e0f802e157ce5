// The runs on their own, with no window: what they report and in which order, which run a
// cancel reaches, the error that outranks a later finish, and stopping every run with a bound.
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <algorithm>
#include <cstddef>
#include <optional>
#include <utility>
#include <vector>

#include "held_files.h"
#include "path_bridge.h"
#include "run_inputs.h"
#include "runs.h"

namespace edi::gui::test {
namespace {

// Runs whose files made by heldInput stop in the middle until told, with what they emitted
// in the order they emitted it: "row PATH COUNT", "end MESSAGE", "error MESSAGE", "stopped".
struct Watched {
  Runs runs;
  HeldFiles held{runs};  // released before runs waits for its threads
  QStringList events;
  std::vector<ListItem> rows;

  Watched() {
    QObject::connect(&runs, &Runs::fileWritten, [this](const ListItem& item) {
      rows.push_back(item);
      events.append(QStringLiteral("row %1 %2").arg(item.File).arg(item.Count));
    });
    QObject::connect(&runs, &Runs::finished, [this](const RunOutcome& outcome) {
      events.append((outcome.isErr ? QStringLiteral("error ") : QStringLiteral("end ")) + outcome.msg);
    });
    QObject::connect(&runs, &Runs::stopped, [this] { events.append(QStringLiteral("stopped")); });
  }

  void start(const QStringList& files) {
    QByteArrayList paths;
    for (const QString& file : files) paths.append(pathToCore(file));
    runs.start(paths, {}, nullptr);
  }
  // A new input of four segments at dir/name, held.
  QString heldInput(const QDir& dir, const QString& name, HeldFiles::Cancel cancel = HeldFiles::Cancel::kHonoured) {
    const QString path = writeInterchange(dir, name, 4);
    held.hold(path, cancel);
    return path;
  }
  // Two runs, each held in its first file (alpha.x12, then bravo.x12) with one more after it
  // (charlie.x12, delta.x12): the paths of the two held files, older first.
  std::pair<QString, QString> startTwoHeldRuns(const QDir& dir) {
    const QString older = heldInput(dir, "alpha.x12");
    const QString newer = heldInput(dir, "bravo.x12");
    start({older, writeInterchange(dir, "charlie.x12", 4)});
    start({newer, writeInterchange(dir, "delta.x12", 4)});
    return {older, newer};
  }
  int ends() const {
    return int(std::count_if(events.begin(), events.end(),
                             [](const QString& e) { return e.startsWith("end ") || e.startsWith("error "); }));
  }
  bool idle() const { return runs.workingRuns() == 0; }
};

const QString kFinished = QStringLiteral("end Finished.");

}  // namespace

class RunsWithoutWindowTest : public QObject {
  Q_OBJECT

 private slots:
  void init() {
    dir_.emplace();
    QVERIFY(dir_->isValid());
  }
  void cleanup() { dir_.reset(); }

  // The threads hand every news over through the queue: nothing is emitted inside start(),
  // the rows come in file order, and the end comes after the last of them.
  void rowsComeInFileOrderAndTheEndAfterThem() {
    Watched w;
    const QDir dir(dir_->path());
    w.start({writeInterchange(dir, "charlie.x12", 7), writeInterchange(dir, "alpha.x12", 3),
             writeInterchange(dir, "bravo.edi", 5)});
    QVERIFY(w.events.isEmpty());
    QCOMPARE(w.runs.workingRuns(), std::size_t{1});
    QTRY_COMPARE(w.ends(), 1);
    QCOMPARE(w.runs.workingRuns(), std::size_t{0});
    QCOMPARE(w.events.size(), 4);
    QCOMPARE(w.events.last(), kFinished);
    const struct {
      const char* stem;
      const char* ext;
      int count;
    } rows[] = {{"charlie", ".x12", 7}, {"alpha", ".x12", 3}, {"bravo", ".edi", 5}};
    for (int i = 0; i < 3; ++i) {
      const QFileInfo out(w.rows.at(i).File);
      QVERIFY2(out.isFile(), qPrintable(w.rows.at(i).File));
      QCOMPARE(out.absolutePath(), dir.absolutePath());
      QVERIFY(out.fileName().startsWith(rows[i].stem));
      QVERIFY(out.fileName().endsWith(rows[i].ext));
      QCOMPARE(w.rows.at(i).Count, rows[i].count);
    }
  }

  void anEmptyListFinishesAtOnce() {
    Watched w;
    w.start({});
    QVERIFY(w.events.isEmpty());
    QTRY_COMPARE(w.events, QStringList{kFinished});
    QVERIFY(w.idle());
  }

  void sixQuickCancelsStopTheRunOnce() {
    Watched w;
    const QDir dir(dir_->path());
    const QString bravo = w.heldInput(dir, "bravo.x12");
    w.start({bravo, writeInterchange(dir, "charlie.x12", 4)});
    for (int i = 0; i < 6; ++i) w.runs.cancelNewest();
    w.held.step(bravo);
    QTRY_COMPARE(w.events, QStringList{kFinished});
    QCOMPARE(named(dir, "charlie"), QStringList{"charlie.x12"});

    // The requests left over belonged to that run alone.
    w.start({dir.filePath("charlie.x12")});
    QTRY_COMPARE(w.ends(), 2);
    QCOMPARE(w.rows.size(), std::size_t{1});
    QCOMPARE(w.events.last(), kFinished);
  }

  // Cancel reaches the newest run only; once that one has ended, the one left.
  void aCancelReachesTheNewestRunThenTheOneLeft() {
    Watched w;
    const QDir dir(dir_->path());
    const auto [older, newer] = w.startTwoHeldRuns(dir);
    QTRY_VERIFY(w.held.channel(older) && w.held.channel(newer));

    w.runs.cancelNewest();
    QCOMPARE(w.held.channel(newer)->Size(), 1);
    QCOMPARE(w.held.channel(older)->Size(), 0);
    w.held.step(newer);
    QTRY_COMPARE(w.runs.workingRuns(), std::size_t{1});
    // The older run still works, so nothing has ended as far as a user can tell.
    QVERIFY(w.events.isEmpty());
    QCOMPARE(named(dir, "delta"), QStringList{"delta.x12"});

    w.runs.cancelNewest();
    QCOMPARE(w.held.channel(older)->Size(), 1);
    w.held.step(older);
    QTRY_COMPARE(w.events, QStringList{kFinished});
    QVERIFY(w.idle());
    QCOMPARE(named(dir, "charlie"), QStringList{"charlie.x12"});
  }

  void aCancelWhileTheNewerRunsEndIsCarriedOutReachesTheOlderRun() {
    Watched w;
    const QDir dir(dir_->path());
    const QString older = w.heldInput(dir, "alpha.x12");
    const QString newer = w.heldInput(dir, "bravo.x12");
    w.start({older});
    w.start({newer});
    QTRY_VERIFY(w.held.channel(older) && w.held.channel(newer));
    deidentify::CancelChannel* olderChannel = w.held.channel(older);

    w.held.release(newer);
    // The event loop stands still from here, so the newer run's end cannot be carried out;
    // once the newer run's thread is through, a cancel must reach the older run, not
    // nothing. (Cancels before that go to the newer run, whose released file makes no more
    // checks, and are harmless.)
    QDeadlineTimer deadline(10000);
    while (olderChannel->Size() == 0 && !deadline.hasExpired()) {
      w.runs.cancelNewest();
      QThread::msleep(1);
    }
    QCOMPARE(olderChannel->Size(), 1);
    QCOMPARE(w.runs.workingRuns(), std::size_t{2});
    QVERIFY(w.events.isEmpty());

    w.held.step(older);
    QTRY_COMPARE(w.ends(), 1);
    QCOMPARE(w.events.last(), kFinished);
    QVERIFY(w.idle());
    QCOMPARE(w.rows.size(), std::size_t{1});
    QVERIFY(QFileInfo(w.rows.at(0).File).fileName().startsWith("bravo"));
    QCOMPARE(named(dir, "alpha"), QStringList{"alpha.x12"});
  }

  // Runs that end while an older one still works report nothing yet; when the older one
  // ends, the error of the latest of them outranks its "Finished.", and its own error
  // outranks theirs. The next runs start clean.
  void anEarlierErrorOfAnOverlapOutranksTheLastFinish() {
    Watched w;
    const QDir dir(dir_->path());
    const QString good = writeInterchange(dir, "good.x12", 4);
    const auto missing = [&dir](int n) { return dir.filePath(QStringLiteral("missing%1.x12").arg(n)); };
    const struct {
      int line;
      std::vector<int> earlier;  // the runs that end first, in order: 0 finishes, n fails on missing(n)
      int last;                  // the same for the run that ends last
      int shown;                 // whose error the end shows; 0: "Finished."
    } cases[] = {
        {__LINE__, {1}, 0, 1},    {__LINE__, {0}, 0, 0},  // after an error: the error of an earlier overlap is gone
        {__LINE__, {1, 2}, 0, 2}, {__LINE__, {2, 0}, 0, 2}, {__LINE__, {0}, 3, 3},
        {__LINE__, {1}, 3, 3},    {__LINE__, {}, 0, 0},
    };
    int round = 0;
    for (const auto& c : cases) {
      const QString row = QStringLiteral("row at line %1").arg(c.line);
      const QString keeper = w.heldInput(dir, QStringLiteral("keeper%1.x12").arg(++round));
      w.start(c.last == 0 ? QStringList{keeper} : QStringList{keeper, missing(c.last)});
      for (std::size_t i = 0; i < c.earlier.size(); ++i) {
        w.start({c.earlier[i] == 0 ? good : missing(c.earlier[i])});
        QTRY_COMPARE(w.runs.workingRuns(), std::size_t{1});
      }
      QVERIFY2(w.ends() == round - 1, qPrintable(row));
      w.held.release(keeper);
      QTRY_COMPARE(w.ends(), round);
      const QString shown = w.events.last();
      if (c.shown == 0) {
        QVERIFY2(shown == kFinished, qPrintable(row + ": " + shown));
      } else {
        const QString path = missing(c.shown);
        QVERIFY2(shown.startsWith("error " + path + ": open " + path + ": "), qPrintable(row + ": " + shown));
      }
    }
  }

  // Stopping asks every run, not only the newest, and reports once, after the ends.
  void stopAllStopsEveryRunAndReportsOnceAfterTheirEnds() {
    Watched w;
    const QDir dir(dir_->path());
    const auto [older, newer] = w.startTwoHeldRuns(dir);
    QTRY_VERIFY(w.held.channel(older) && w.held.channel(newer));

    w.runs.stopAll();
    w.runs.stopAll();
    QCOMPARE(w.held.channel(older)->Size(), 1);
    QCOMPARE(w.held.channel(newer)->Size(), 1);
    QVERIFY(w.events.isEmpty());
    w.held.step(older);
    w.held.step(newer);
    QTRY_COMPARE(w.events, (QStringList{kFinished, "stopped"}));
    QVERIFY(w.idle());
    QCOMPARE(named(dir, "charlie"), QStringList{"charlie.x12"});
    QCOMPARE(named(dir, "delta"), QStringList{"delta.x12"});
    w.runs.stopAll();
    QCOMPARE(w.events.size(), 2);
  }

  void stopAllWithNoRunReportsAtOnce() {
    Watched w;
    w.runs.stopAll();
    QCOMPARE(w.events, QStringList{"stopped"});
  }

  void stopAllGivesUpOnARunStuckInARead() {
    Watched w;
    const QDir dir(dir_->path());
    const QString stuck = w.heldInput(dir, "alpha.x12", HeldFiles::Cancel::kIgnored);
    const QString bravo = w.heldInput(dir, "bravo.x12");
    w.start({stuck});
    w.start({bravo});
    QTRY_VERIFY(w.held.channel(stuck) && w.held.channel(bravo));

    w.runs.stopAll();
    QVERIFY(w.events.isEmpty());
    // Both reach a check: bravo takes the cancel, the stuck run never looks.
    w.held.step(stuck);
    w.held.step(bravo);
    QTRY_COMPARE_WITH_TIMEOUT(w.events, QStringList{"stopped"}, 10000);
    // Bravo's end was carried out while stopping waited; the stuck run was left behind.
    QCOMPARE(w.runs.workingRuns(), std::size_t{1});
    QVERIFY(w.rows.empty());

    w.held.release(stuck);
    QTRY_VERIFY(w.idle());
    QCOMPARE(w.events.filter("stopped").size(), 1);
    QCOMPARE(w.events.size(), 3);  // its row and its end come after
    QCOMPARE(w.events.last(), kFinished);
  }

 private:
  std::optional<QTemporaryDir> dir_;
};

}  // namespace edi::gui::test

QTEST_GUILESS_MAIN(edi::gui::test::RunsWithoutWindowTest)
#include "runs_without_window_test.moc"
