// The program as the system starts it: the files named on its command line are run as if
// dropped, Qt's own options are not taken for files, closing ends the process even while a
// run is stuck, and so does the window's destruction by another X client.
#include <QAbstractEventDispatcher>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcessEnvironment>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xproto.h>

#include <algorithm>
#include <string>
#include <vector>

#include "program.h"
#include "support/files.h"
#include "support/interchange.h"
#include "window_harness.h"

extern char** environ;

namespace edi::gui::test {
namespace {

// How a Child starts; every part empty: as this process.
struct Spawn {
  QByteArray cwd{};   // the folder it starts in
  QStringList env{};  // its whole environment, NAME=VALUE
  QByteArray out{};   // a file that takes its standard output
  QByteArray err{};   // a file that takes its standard error
};

// This process's environment with the names in unset removed and those in set put in.
QStringList environmentWith(const QStringList& unset, const QStringList& set = {}) {
  QStringList env = QProcessEnvironment::systemEnvironment().toStringList();
  env.removeIf([&](const QString& entry) {
    return std::any_of(unset.begin(), unset.end(),
                       [&](const QString& name) { return entry.startsWith(name + u'='); }) ||
           std::any_of(set.begin(), set.end(),
                       [&](const QString& pair) { return entry.startsWith(pair.left(pair.indexOf(u'=') + 1)); });
  });
  return env + set;
}

// A program started with exactly these argument bytes (QProcess takes its arguments as
// text, which cannot hold a name that is not UTF-8, and forks in a way that the thread
// checker takes for a fork of its own). Killed when this goes, if still running.
class Child {
 public:
  Child(const QByteArray& program, const QByteArrayList& args, const Spawn& spawn = {}) {
    QByteArrayList all{program};
    all += args;
    std::vector<char*> argv;
    for (QByteArray& arg : all) argv.push_back(arg.data());
    argv.push_back(nullptr);
    QByteArrayList envBytes;
    for (const QString& entry : spawn.env) envBytes.append(entry.toLocal8Bit());
    std::vector<char*> envp;
    for (QByteArray& entry : envBytes) envp.push_back(entry.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    if (!spawn.cwd.isEmpty()) ::posix_spawn_file_actions_addchdir_np(&actions, spawn.cwd.constData());
    const int create = O_WRONLY | O_CREAT | O_TRUNC;
    if (!spawn.out.isEmpty()) ::posix_spawn_file_actions_addopen(&actions, 1, spawn.out.constData(), create, 0600);
    if (!spawn.err.isEmpty()) ::posix_spawn_file_actions_addopen(&actions, 2, spawn.err.constData(), create, 0600);
    char** const environment = spawn.env.isEmpty() ? environ : envp.data();
    if (::posix_spawn(&pid_, program.constData(), &actions, nullptr, argv.data(), environment) != 0) pid_ = -1;
    ::posix_spawn_file_actions_destroy(&actions);
  }
  ~Child() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  bool started() const { return pid_ > 0; }
  pid_t pid() const { return pid_; }
  void signal(int sig) const { ::kill(pid_, sig); }
  // Waits up to ms for the end; true, with the wait status in status, once the child ended.
  bool ended(int ms, int& status) {
    const QDeadlineTimer deadline(ms);
    while (::waitpid(pid_, &status, WNOHANG) != pid_) {
      if (deadline.hasExpired()) return false;
      QThread::msleep(10);
    }
    pid_ = -1;
    return true;
  }

 private:
  pid_t pid_ = -1;
};

}  // namespace

class ProgramTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // The programs started here find one another there, and never a window of the user's.
    QVERIFY(runtime_.isValid());
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime_.path()));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(runtime_.path()));  // the settings of a first start
  }

  void filesOnTheCommandLineAreRun_data() {
    QTest::addColumn<QByteArrayList>("options");
    QTest::addColumn<QByteArrayList>("names");
    QTest::newRow("one file") << QByteArrayList{} << QByteArrayList{"alpha.x12"};
    QTest::newRow("two files") << QByteArrayList{} << QByteArrayList{"alpha.x12", "bravo.edi"};
    QTest::newRow("after Qt's own options")
        << QByteArrayList{"-platform", "offscreen", "-style", "fusion"} << QByteArrayList{"alpha.x12"};
    QTest::newRow("a Latin-1 name") << QByteArrayList{} << QByteArrayList{"caf\xE9.x12"};
    QTest::newRow("a name that begins with a dash, after --")
        << QByteArrayList{"--"} << QByteArrayList{"-dash.x12", "--version.x12"};
  }
  void filesOnTheCommandLineAreRun() {
    QFETCH(QByteArrayList, options);
    QFETCH(QByteArrayList, names);
    TempFolder dir;
    QVERIFY(dir.isValid());
    const QByteArray folder = dir.bytes();
    const std::string bytes = testkit::Interchange({"GS*HC*SUBMITTER*RECEIVER", "NM1*IL*1*DOE*JANE"});
    QByteArrayList args = options;
    for (const QByteArray& name : names) {
      QVERIFY(testkit::WriteFile((folder + '/' + name).toStdString(), bytes));
      args.append(name);
    }

    // Named as a shell user names them, relative to the folder the program starts in.
    Child program(QByteArrayLiteral(DEIDENTIFY_PROGRAM), args, {.cwd = folder});
    QVERIFY(program.started());
    // The program stays open after its run; a whole copy of each input tells that it is done.
    // A copy is written under a hidden name and reaches its size there before it takes its
    // own, so a hidden file of that size is no finished copy yet.
    const auto wholeCopies = [&] {
      int whole = 0;
      for (const QByteArray& entry : entriesOf(folder)) {
        const bool copy = !names.contains(entry) && !entry.startsWith('.');
        whole += copy && testkit::ReadFile((folder + '/' + entry).toStdString()).size() == bytes.size();
      }
      return whole;
    };
    QVERIFY(QTest::qWaitFor([&] { return wholeCopies() == names.size(); }, 20000));

    // Each copy beside its input, named after it, and nothing else: no option was taken for a file.
    const QByteArrayList entries = entriesOf(folder);
    QCOMPARE(entries.size(), 2 * names.size());
    for (const QByteArray& name : names) {
      const QByteArray stem = name.left(name.lastIndexOf('.'));
      const QByteArray ext = name.mid(stem.size());
      QVERIFY2(
          std::count_if(entries.begin(), entries.end(),
                        [&](const QByteArray& e) { return e != name && e.startsWith(stem) && e.endsWith(ext); }) == 1,
          name.constData());
    }
  }

  // The program's own options, also where no display is, which Qt's abort (status 134)
  // would otherwise answer; the window then refuses in one line.
  void answersItsOptionsAndSaysWhenNoDisplayIsThere_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("platform");  // QT_QPA_PLATFORM; empty: the system's own, with no DISPLAY
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("out");  // the beginning of standard output
    QTest::addColumn<QString>("err");  // standard error, whole
    const QString usage = QStringLiteral("Usage: " DEIDENTIFY_PROGRAM " [options] [FILE...]\n");
    QTest::newRow("--help without a display") << QStringList{"--help"} << QString() << 0 << usage << QString();
    QTest::newRow("-h among Qt's options and files")
        << QStringList{"-platform", "offscreen", "alpha.x12", "-h"} << QString() << 0 << usage << QString();
    QTest::newRow("--version without a display")
        << QStringList{"--version"} << QString() << 0 << QStringLiteral("norvale-quillmark 1.0.0\n") << QString();
    QTest::newRow("--help-all shows Qt's options")
        << QStringList{"--help-all"} << QStringLiteral("offscreen") << 0 << usage << QString();
    QTest::newRow("an unknown option") << QStringList{"--bogus", "alpha.x12"} << QStringLiteral("offscreen") << 2
                                       << QString()
                                       << QStringLiteral(
                                              "norvale-quillmark: Unknown option 'bogus'.\n"
                                              "Try 'norvale-quillmark --help' for more information.\n");
    QTest::newRow("no display") << QStringList{"alpha.x12"} << QString() << 1 << QString()
                                << QStringLiteral(
                                       "norvale-quillmark: no display to open the window on (DISPLAY is not set)\n");
  }
  void answersItsOptionsAndSaysWhenNoDisplayIsThere() {
    QFETCH(QStringList, args);
    QFETCH(QString, platform);
    QFETCH(int, status);
    QFETCH(QString, out);
    QFETCH(QString, err);
    TempFolder dir;
    QVERIFY(dir.isValid());
    QVERIFY(testkit::WriteFile((dir.bytes() + "/alpha.x12").toStdString(), testkit::Interchange({})));
    TempFolder streams;
    QVERIFY(streams.isValid());
    QByteArrayList argBytes;
    for (const QString& arg : args) argBytes.append(arg.toLocal8Bit());
    Child program(
        QByteArrayLiteral(DEIDENTIFY_PROGRAM), argBytes,
        {.cwd = dir.bytes(),
         .env = environmentWith({"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"},
                                platform.isEmpty() ? QStringList() : QStringList{"QT_QPA_PLATFORM=" + platform}),
         .out = streams.bytes() + "/out",
         .err = streams.bytes() + "/err"});
    QVERIFY(program.started());
    int ended = 0;
    QVERIFY(program.ended(20000, ended));
    QVERIFY2(WIFEXITED(ended), "ended by a signal");
    QCOMPARE(WEXITSTATUS(ended), status);
    const QString shown = QString::fromStdString(testkit::ReadFile((streams.bytes() + "/out").toStdString()));
    QVERIFY2(shown.startsWith(out), qPrintable(shown));
    if (args.contains("--help-all")) QVERIFY2(shown.contains("--platform"), qPrintable(shown));
    QCOMPARE(QString::fromStdString(testkit::ReadFile((streams.bytes() + "/err").toStdString())), err);
    QCOMPARE(entriesOf(dir.bytes()), QByteArrayList{"alpha.x12"});  // nothing was run
  }

  // A later start, as "Open with" makes one, hands its files to the window that is open
  // already and ends: that window runs them as dropped ones, named relative to the folder
  // the later start was made in. (The rows above end each program with SIGKILL, which leaves
  // its socket behind: every start after the first shows that such a socket is taken over.)
  void aLaterStartHandsItsFilesToTheOpenWindow() {
    TempFolder dir;
    QVERIFY(dir.isValid());
    const QByteArray folder = dir.bytes();
    const std::string bytes = testkit::Interchange({"GS*HC*SUBMITTER*RECEIVER", "NM1*IL*1*DOE*JANE"});
    for (const char* name : {"alpha.x12", "bravo.x12"}) {
      QVERIFY(testkit::WriteFile((folder + '/' + name).toStdString(), bytes));
    }
    // The copy of stem, once whole; empty until then.
    const auto copyOf = [&](const QByteArray& stem) {
      for (const QByteArray& entry : entriesOf(folder)) {
        if (entry.startsWith(stem) && entry != stem + ".x12" &&
            testkit::ReadFile((folder + '/' + entry).toStdString()).size() == bytes.size()) {
          return entry;
        }
      }
      return QByteArray();
    };

    Child first(QByteArrayLiteral(DEIDENTIFY_PROGRAM), {"alpha.x12"}, {.cwd = folder});
    QVERIFY(first.started());
    QVERIFY(QTest::qWaitFor([&] { return !copyOf("alpha").isEmpty(); }, 20000));
    Child second(QByteArrayLiteral(DEIDENTIFY_PROGRAM), {"bravo.x12"}, {.cwd = folder});
    QVERIFY(second.started());
    int status = 0;
    QVERIFY2(second.ended(20000, status), "the second start stays open");
    QVERIFY(WIFEXITED(status));
    QCOMPARE(WEXITSTATUS(status), 0);
    QVERIFY(QTest::qWaitFor([&] { return !copyOf("bravo").isEmpty(); }, 20000));
    // Numbered by the first program's count: its second copy.
    QVERIFY2(copyOf("bravo").endsWith("_2.x12"), copyOf("bravo").constData());
    QCOMPARE(entriesOf(folder).size(), 4);

    first.signal(SIGTERM);
    QVERIFY(first.ended(10000, status));
    QVERIFY(WIFEXITED(status));
    QCOMPARE(WEXITSTATUS(status), 0);
  }

  // What a session that ends sends: the window closes as the user closes it, and the program
  // exits with 0 instead of dying of the signal.
  void sigtermClosesTheProgram() {
    TempFolder dir;
    QVERIFY(dir.isValid());
    const QByteArray input = dir.bytes() + "/alpha.x12";
    const std::string bytes = testkit::Interchange({"GS*HC*SUBMITTER*RECEIVER"});
    QVERIFY(testkit::WriteFile(input.toStdString(), bytes));

    Child program(QByteArrayLiteral(DEIDENTIFY_PROGRAM), {input});
    QVERIFY(program.started());
    // A whole copy: the event loop turns, so the program is past its start-up.
    QVERIFY(QTest::qWaitFor(
        [&] {
          const QByteArrayList entries = entriesOf(dir.bytes());
          return entries.size() == 2 &&
                 testkit::ReadFile((dir.bytes() + '/' + entries.at(entries.at(0) == "alpha.x12")).toStdString())
                         .size() == bytes.size();
        },
        20000));
    program.signal(SIGTERM);
    int status = 0;
    QVERIFY(program.ended(10000, status));
    QVERIFY2(WIFEXITED(status), "ended by a signal");
    QCOMPARE(WEXITSTATUS(status), 0);
  }

  void closingEndsTheProcessWhileARunIsStuck() {
    TempFolder dir;
    QVERIFY(dir.isValid());
    const QByteArray input = dir.bytes() + "/alpha.x12";
    QVERIFY(testkit::WriteFile(input.toStdString(), testkit::Interchange({"GS*HC*SUBMITTER*RECEIVER"})));

    Child program(QByteArrayLiteral(STUCK_RUN_PROGRAM), {input});
    QVERIFY(program.started());
    int status = 0;
    // Far beyond the window's own wait: only a process that never ends reaches it.
    QVERIFY(program.ended(30000, status));
    QVERIFY(WIFEXITED(status));
    QCOMPARE(WEXITSTATUS(status), 0);
    QVERIFY(QFile::exists(QFile::decodeName(input + ".stuck")));
  }

  // Another X client can cut the program's connection to the X server (xkill, `xdotool
  // windowkill`): Qt's X11 platform then ends the process with exit(1) from inside its event
  // loop. A run must be cancelled and waited for first, as closing does, rather than go on
  // while the process destroys what it uses (a segmentation fault, status 139).
  void aConnectionCutDuringARunEndsTheProgramAsClosingDoes() {
    const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
    const QString xdotool = QStandardPaths::findExecutable(QStringLiteral("xdotool"));
    if (xvfb.isEmpty() || xdotool.isEmpty()) QSKIP("needs Xvfb and xdotool: bash scripts/install-deps.sh");
    TempFolder dir;
    QVERIFY(dir.isValid());
    const QByteArray said = dir.bytes() + "/said";
    Child server(QFile::encodeName(xvfb), {"-displayfd", "1", "-screen", "0", "1024x768x24", "-nolisten", "tcp"},
                 {.out = said});
    QVERIFY(server.started());
    // The display's number, written once the server takes clients.
    QByteArray display;
    QVERIFY(QTest::qWaitFor(
        [&] {
          const std::string number = testkit::ReadFile(said.toStdString());
          if (number.find('\n') != std::string::npos) display = ':' + QByteArray::fromStdString(number).trimmed();
          return !display.isEmpty();
        },
        10000));
    const QStringList onDisplay = environmentWith({}, {"DISPLAY=" + QString::fromLatin1(display)});
    const auto xdotoolSays = [&](const QStringList& args) {
      QByteArrayList argBytes;
      for (const QString& arg : args) argBytes.append(arg.toLatin1());
      Child run(QFile::encodeName(xdotool), argBytes, {.env = onDisplay, .out = said});
      int status = 0;
      return run.ended(20000, status) ? QByteArray::fromStdString(testkit::ReadFile(said.toStdString())) : QByteArray();
    };

    const QByteArray input = dir.bytes() + "/huge.x12";
    QVERIFY(testkit::WriteFile(input.toStdString(), "ISA"));
    // Qt's exit leaves what fontconfig and D-Bus hold unfreed, which is not the program's to
    // free: a leak check there (the sanitizer build) would only report those.
    Child program(QByteArrayLiteral(ENDLESS_RUN_PROGRAM), {input},
                  {.env = environmentWith({}, {"DISPLAY=" + QString::fromLatin1(display), "QT_QPA_PLATFORM=xcb",
                                               "ASAN_OPTIONS=detect_leaks=0"})});
    QVERIFY(program.started());
    QVERIFY(QTest::qWaitFor([&] { return QFile::exists(QFile::decodeName(input + ".running")); }, 20000));
    const QByteArray window =
        xdotoolSays({"search", "--sync", "--pid", QString::number(program.pid())}).split('\n').value(0).trimmed();
    QVERIFY2(!window.isEmpty(), "no window of the program's");
    xdotoolSays({"windowkill", QString::fromLatin1(window)});

    int status = 0;
    QVERIFY(program.ended(Runs::kStopWait.count() + 10000, status));
    QVERIFY2(WIFEXITED(status), qPrintable(QStringLiteral("ended by signal %1").arg(WTERMSIG(status))));
    QCOMPARE(WEXITSTATUS(status), 1);  // Qt's own status for a broken connection
    QVERIFY2(QFile::exists(QFile::decodeName(input + ".cancelled")), "the run was not cancelled");
    server.signal(SIGTERM);  // which lets it take its lock and socket files away
    QVERIFY(server.ended(10000, status));
  }

  // Another X client can destroy the program's window without closing it (XDestroyWindow).
  // Qt's X11 platform hands the server's DestroyNotify to the native event filters, as the
  // event is handed over here, and otherwise only sees the window stop showing. The program
  // must end as closing ends it, and go on after the events that look alike.
  void aWindowDestroyedByAnotherXClientEndsTheProgram_data() {
    QTest::addColumn<int>("type");
    QTest::addColumn<bool>("ours");
    QTest::addColumn<bool>("ends");
    QTest::newRow("its window destroyed") << int(XCB_DESTROY_NOTIFY) << true << true;
    QTest::newRow("its window unmapped, as when minimised") << int(XCB_UNMAP_NOTIFY) << true << false;
    QTest::newRow("another window destroyed") << int(XCB_DESTROY_NOTIFY) << false << false;
    QTest::newRow("a destruction made up and sent by a client") << (XCB_DESTROY_NOTIFY | 0x80) << true << false;
  }
  void aWindowDestroyedByAnotherXClientEndsTheProgram() {
    QFETCH(int, type);
    QFETCH(bool, ours);
    QFETCH(bool, ends);
    MainWindow mw;
    QSignalSpy closed(&mw, &MainWindow::closed);
    bool shownAfter = false;
    QTimer::singleShot(0, &mw, [&] {
      const auto window = xcb_window_t(mw.internalWinId() + (ours ? 0 : 1));
      // UnmapNotify begins as DestroyNotify does: the window told, then the window itself.
      xcb_destroy_notify_event_t event{};
      event.response_type = uint8_t(type);
      event.event = event.window = window;
      qintptr result = 0;
      QAbstractEventDispatcher::instance()->filterNativeEvent("xcb_generic_event_t", &event, &result);
      QCoreApplication::processEvents();
      shownAfter = mw.isVisible();
      if (!ends) mw.closingApp();  // the usual way out, so that the loop ends in every row
    });
    // Reached only by a program that does not end: the test then fails instead of hanging.
    QTimer stillRunning;
    stillRunning.setSingleShot(true);
    connect(&stillRunning, &QTimer::timeout, [] { QCoreApplication::exit(1); });
    stillRunning.start(20000);
    QCOMPARE(runProgram(mw, {}), 0);
    QCOMPARE(shownAfter, !ends);
    QCOMPARE(closed.count(), 1);
  }

 private:
  QTemporaryDir runtime_;  // private to the user, as the system's own is
};

}  // namespace edi::gui::test

QTEST_MAIN(edi::gui::test::ProgramTest)
#include "program_test.moc"
