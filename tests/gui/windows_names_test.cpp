// Names outside every single-byte code page through the window on Windows, where the local
// code page cannot carry them: chosen in the dialog or dropped on the panel, each file gets
// its copy beside it and a row that names the copy, and every path shown has Windows' own
// separators. (Names on the command line are run by scripts/smoke-windows-gui.sh, since
// QtTest takes the test's own command line.)
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <string>

#include "support/interchange.h"
#include "window_harness.h"

namespace edi::gui::test {

class WindowsNamesTest : public QObject {
  Q_OBJECT

 private slots:
  void nonAsciiNamesRunFromTheDialogAndADrop() {
    QTemporaryDir tmp;
    QVERIFY(tmp.isValid());
    QDir dir(tmp.path());
    QVERIFY(dir.mkdir(QStringLiteral("données-請求")) && dir.cd(QStringLiteral("données-請求")));
    const std::string bytes = testkit::Interchange({"GS*HC*1", "NM1*IL*1*SMITH*JOHN", "IEA*1*1"});
    const QStringList stems{QStringLiteral("Zoë 診療"), QStringLiteral("Ünal 請求")};
    for (const QString& stem : stems) {
      QFile file(dir.filePath(stem + QStringLiteral(".x12")));
      QVERIFY(file.open(QIODevice::WriteOnly) &&
              file.write(bytes.data(), qint64(bytes.size())) == qint64(bytes.size()));
    }

    Harness h;
    h.answer = dir.filePath(stems[0] + QStringLiteral(".x12"));
    h.action("runMn")->trigger();
    QTRY_VERIFY(h.idle());
    QVERIFY(dropFiles(h.panel(), {dir.filePath(stems[1] + QStringLiteral(".x12"))}));
    QTRY_VERIFY(h.idle());
    QCOMPARE(h.panel()->message(), QStringLiteral("Finished."));

    for (int i = 0; i < 2; ++i) {
      const QStringList copies = dir.entryList({stems[i] + QStringLiteral("2*_*.x12")}, QDir::Files);
      QCOMPARE(copies.size(), 1);
      QCOMPARE(QFileInfo(dir.filePath(copies[0])).size(), qint64(bytes.size()));
      QCOMPARE(h.row(i).value(0), QDir::toNativeSeparators(dir.filePath(copies[0])));
    }

    // An error names the file as Windows writes it, as the rows do: C:\..., never C:/...
    const QString missing = dir.filePath(QStringLiteral("missing.x12"));
    QVERIFY(dropFiles(h.panel(), {missing}));
    QTRY_VERIFY(h.idle());
    const QString native = QDir::toNativeSeparators(missing);
    QVERIFY2(h.panel()->message().startsWith(native + QStringLiteral(": open ") + native + QStringLiteral(": ")),
             qPrintable(h.panel()->message()));
    QVERIFY2(!h.panel()->message().contains(u'/'), qPrintable(h.panel()->message()));
  }
};

}  // namespace edi::gui::test

QTEST_MAIN(edi::gui::test::WindowsNamesTest)
#include "windows_names_test.moc"
