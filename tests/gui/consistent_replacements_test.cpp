// Options > Consistent Replacements as a user meets it: the dialog that picks, makes and
// turns off the key, what the next run gets, and the choice kept across starts.
#include <QDialog>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>

#include <filesystem>

#include "key_dialog.h"
#include "window_harness.h"

namespace edi::gui::test {
namespace {

// A harness whose key file dialog answers the paths it is given, in order.
struct KeyHarness : Harness {
  QStringList keyAnswers;
  std::string lastKey;  // the fingerprint of the last run's key; empty without one
  bool lastShift = false;
  int runs = 0;

  KeyHarness() {
    mw->setKeyChooser([this](QWidget*, bool) { return keyAnswers.isEmpty() ? QString() : keyAnswers.takeFirst(); });
    mw->setFileWriter([this](const std::string&, const deidentify::Options& opt, deidentify::CancelChannel*) {
      lastKey = opt.key ? opt.key->Fingerprint() : std::string();
      lastShift = opt.ShiftDates;
      ++runs;
      return deidentify::WriteResult{"copy.x12", 1, {}};
    });
  }
  KeyDialog* dialog() const { return mw->findChild<KeyDialog*>(QStringLiteral("keyDialog")); }
  QString inUse() const { return dialog()->findChild<QLabel*>(QStringLiteral("keyInUse"))->text(); }
  // What the status bar under the list says the next run will do.
  QString rules() const { return part<QLabel>("rules")->text(); }
  QString error() const {
    auto* label = dialog()->findChild<QLabel*>(QStringLiteral("keyError"));
    return label->isVisible() ? label->text() : QString();
  }
  void click(const char* button, const QString& path = {}) {
    if (!path.isEmpty()) keyAnswers.append(path);
    QTest::mouseClick(dialog()->findChild<QPushButton*>(QString::fromLatin1(button)), Qt::LeftButton);
  }
  // Runs one file as the Deidentify command does, and waits for its end.
  bool runOnce() {
    const int before = runs;
    answer = QStringLiteral("in.x12");
    QTest::keyClick(mw.get(), Qt::Key_O, Qt::ControlModifier);
    return QTest::qWaitFor([&] { return runs == before + 1 && idle(); });
  }
};

}  // namespace

class ConsistentReplacementsTest : public QObject {
  Q_OBJECT

 private slots:
  void init() {
    QVERIFY(folder_.isValid());
    freshSettings();  // each test starts with no key chosen
  }

  void pickMakeAndTurnOffAKeyForTheNextRuns() {
    KeyHarness h;
    QVERIFY(h.active());
    QVERIFY(!h.action("shiftDatesMn")->isEnabled());
    clickMenuItem(h, "submO", "keysMn");
    QTRY_VERIFY(h.dialog() && h.dialog()->isVisible());
    QCOMPARE(h.inUse(), QStringLiteral("Key in use: Off: random replacements"));
    QCOMPARE(h.rules(), QStringLiteral("Rules: As specified · Key: none"));

    // A new key: made private, in use, and shown by name and fingerprint.
    const QString made = folder_.filePath(QStringLiteral("made.key"));
    h.click("newKeyBtn", made);
    QCOMPARE(QFile(made).size(), 32);
#ifndef Q_OS_WIN
    namespace fs = std::filesystem;
    QCOMPARE(fs::status(made.toStdString()).permissions() & fs::perms::all,
             fs::perms::owner_read | fs::perms::owner_write);
#endif
    QVERIFY2(
        h.inUse().contains(QRegularExpression(QStringLiteral("^Key in use: made\\.key, fingerprint [0-9a-f]{16}$"))),
        qPrintable(h.inUse()));
    const QString madeInUse = h.inUse();
    QCOMPARE(h.error(), QString());
    QVERIFY(h.action("shiftDatesMn")->isEnabled());

    // Refusals leave the key in use as it was and say why.
    QFile shortKey(folder_.filePath(QStringLiteral("short.key")));
    QVERIFY(shortKey.open(QIODevice::WriteOnly));
    shortKey.write("0123456789");
    shortKey.close();
    shortKey.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    const struct {
      const char* button;
      QString path;
      QString says;
    } refusals[] = {
        {"newKeyBtn", made, QStringLiteral("already exists; a key file is never replaced")},
        {"useKeyBtn", shortKey.fileName(), QStringLiteral("10 bytes, not a key's 32 bytes")},
        {"useKeyBtn", folder_.filePath(QStringLiteral("missing.key")), QStringLiteral("missing.key")},
    };
    for (const auto& r : refusals) {
      h.click(r.button, r.path);
      QVERIFY2(h.error().contains(r.says), qPrintable(h.error()));
      QCOMPARE(h.inUse(), madeInUse);
    }

    // The next run gets the key, and the dates shift when asked.
    h.dialog()->close();
    QVERIFY(h.runOnce());
    QCOMPARE(QStringLiteral("Key in use: made.key, fingerprint ") + QString::fromStdString(h.lastKey), madeInUse);
    QVERIFY(!h.lastShift);
    const QString madeKey = QStringLiteral("made.key (%1)").arg(QString::fromStdString(h.lastKey));
    QCOMPARE(h.rules(), QStringLiteral("Rules: As specified · Key: ") + madeKey);
    clickMenuItem(h, "submO", "shiftDatesMn");
    QCOMPARE(h.rules(),
             QStringLiteral("Rules: As specified · Key: ") + madeKey + QStringLiteral(" · Dates shifted per person"));
    QVERIFY(h.runOnce());
    QVERIFY(h.lastShift);

    // Another key file, chosen; then Off: random replacements, and no dates to shift.
    clickMenuItem(h, "submO", "keysMn");
    QTRY_VERIFY(h.dialog() && h.dialog()->isVisible());
    std::shared_ptr<const deidentify::Key> other;
    const QString otherPath = folder_.filePath(QStringLiteral("other.key"));
    QVERIFY(deidentify::Key::Create(otherPath.toStdString(), other).ok());
    h.click("useKeyBtn", otherPath);
    QCOMPARE(h.inUse(),
             QStringLiteral("Key in use: other.key, fingerprint ") + QString::fromStdString(other->Fingerprint()));
    h.click("keyOffBtn");
    QCOMPARE(h.inUse(), QStringLiteral("Key in use: Off: random replacements"));
    QVERIFY(!h.action("shiftDatesMn")->isEnabled());
    QCOMPARE(h.rules(), QStringLiteral("Rules: As specified · Key: none"));
    h.dialog()->close();
    QVERIFY(h.runOnce());
    QVERIFY(h.lastKey.empty());
    QVERIFY(!h.lastShift);
  }

  void theChoiceHoldsAcrossStartsAsAPathAlone() {
    const QString path = folder_.filePath(QStringLiteral("kept.key"));
    QString fingerprint;
    {
      KeyHarness h;
      QVERIFY(h.active());
      clickMenuItem(h, "submO", "keysMn");
      QTRY_VERIFY(h.dialog());
      h.click("newKeyBtn", path);
      fingerprint = h.inUse();
    }
    const QString saved = programSettings()->fileName();
    QFile settings(saved);
    QVERIFY(settings.open(QIODevice::ReadOnly));
    const QByteArray text = settings.readAll();
    QVERIFY2(text.contains("kept.key"), text.constData());
    QFile key(path);
    QVERIFY(key.open(QIODevice::ReadOnly));
    const QByteArray bytes = key.readAll();
    QVERIFY(!text.contains(bytes) && !text.contains(bytes.toHex()) && !text.contains(bytes.toBase64()));
    {
      KeyHarness h;  // a new start
      QVERIFY(h.active());
      QVERIFY(h.action("shiftDatesMn")->isEnabled());
      QVERIFY(h.runOnce());
      QVERIFY(!h.lastKey.empty());
      clickMenuItem(h, "submO", "keysMn");
      QTRY_VERIFY(h.dialog());
      QCOMPARE(h.inUse(), fingerprint);
    }
    // A saved key file that can no longer be used: off, and said so at the start.
    QVERIFY(QFile::remove(path));
    KeyHarness h;
    QVERIFY(h.active());
    QVERIFY(h.panel()->isError());
    QVERIFY2(h.panel()->message().startsWith(QStringLiteral("Consistent replacements are off: ")),
             qPrintable(h.panel()->message()));
    QVERIFY(!h.action("shiftDatesMn")->isEnabled());
    QVERIFY(h.runOnce());
    QVERIFY(h.lastKey.empty());
  }

 private:
  QTemporaryDir folder_;
};

}  // namespace edi::gui::test

QTEST_MAIN(edi::gui::test::ConsistentReplacementsTest)
#include "consistent_replacements_test.moc"
