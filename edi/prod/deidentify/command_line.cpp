#include "command_line.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QStringList>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "path_bridge.h"

namespace edi::gui {
namespace {

// The name the program was started by, for its messages on standard error.
const char* programName(const char* argv0) {
#ifdef Q_OS_WIN
  const char* const separators = "/\\";
#else
  const char* const separators = "/";
#endif
  const char* name = argv0;
  for (const char* p = argv0; *p != '\0'; ++p) {
    if (std::strchr(separators, *p) != nullptr) name = p + 1;
  }
  return name;
}

// The program's options take no value, so whatever begins with a dash before "--" is one
// ("-" alone names standard input in other programs and a file here).
bool isOption(QByteArrayView arg) { return arg.size() > 1 && arg.front() == '-'; }

const char* const kAnsweredWithoutDisplay[] = {"-h", "--help", "-v", "--version"};

// Answers --help, --help-all and --version, which end the process; refuses an unknown
// option with status 2. Empty when the arguments ask for none of these.
std::optional<int> answer(const QStringList& arguments) {
  QCoreApplication::setApplicationVersion(QStringLiteral(EDI_VERSION));
  QCommandLineParser parser;
  parser.setApplicationDescription(
      QStringLiteral("Opens a window that makes de-identified copies of EDI X12 files: drop them on it, or\n"
                     "name them here, and each is run as if dropped."));
  parser.addHelpOption();
  parser.addVersionOption();
  parser.addPositionalArgument(
      QStringLiteral("FILE"),
      QStringLiteral("An X12 file to de-identify; after --, also one whose name begins with -."),
      QStringLiteral("[FILE...]"));
  if (!parser.parse(arguments)) {
    const QByteArray name = QCoreApplication::applicationName().toLocal8Bit();
    std::fprintf(stderr, "%s: %s\nTry '%s --help' for more information.\n", name.constData(),
                 qPrintable(parser.errorText()), name.constData());
    return 2;
  }
  parser.process(arguments);  // shows the help or the version and ends, if asked for
  return std::nullopt;
}

const char* startingProgram = "";

// Only while the application is made: Qt tells of a display it cannot open in several
// warnings and then aborts on a fatal message. The warnings wait until it is clear whether
// the start failed; a fatal message ends the process with one line.
struct StartMessage {
  QtMsgType type;
  const char* category;
  QString text;
};
QList<StartMessage>* startMessages = nullptr;

void holdStartMessage(QtMsgType type, const QMessageLogContext& context, const QString& text) {
  if (type != QtFatalMsg) {
    startMessages->append({type, context.category, text});
    return;
  }
  const char* display = std::getenv("DISPLAY");
  if (display == nullptr || *display == '\0') {
    std::fprintf(stderr, "%s: no display to open the window on (DISPLAY is not set)\n", startingProgram);
  } else {
    std::fprintf(stderr, "%s: cannot open the window on display \"%s\"\n", startingProgram, display);
  }
  std::fflush(stderr);
  std::_Exit(1);
}

}  // namespace

std::optional<int> answerWithoutDisplay(int argc, char* argv[]) {
  for (int i = 1; i < argc && std::strcmp(argv[i], "--") != 0; ++i) {
    for (const char* asked : kAnsweredWithoutDisplay) {
      if (std::strcmp(argv[i], asked) != 0) continue;
      // Only that option: Qt's own, which a core application does not take, must not stand
      // in the way of the help.
      char* only[] = {argv[0], argv[i], nullptr};
      int onlyCount = 2;
      const QCoreApplication core(onlyCount, only);
      return answer(QCoreApplication::arguments());
    }
  }
  return std::nullopt;
}

std::unique_ptr<QApplication> openApplication(int& argc, char* argv[]) {
  startingProgram = programName(argv[0]);
  QList<StartMessage> held;
  startMessages = &held;
  const QtMessageHandler previous = qInstallMessageHandler(holdStartMessage);
  auto app = std::make_unique<QApplication>(argc, argv);
  qInstallMessageHandler(previous);
  startMessages = nullptr;
  for (const StartMessage& m : held) previous(m.type, QMessageLogContext(nullptr, 0, nullptr, m.category), m.text);
  return app;
}

std::optional<int> answerCommandLine() { return answer(QCoreApplication::arguments()); }

QByteArrayList commandLineFiles([[maybe_unused]] int argc, [[maybe_unused]] char* argv[]) {
  QByteArrayList args;
#ifdef Q_OS_WIN
  // There argv holds the names in the local code page, which cannot hold every name; Qt's
  // arguments come from the wide command line.
  for (const QString& arg : QCoreApplication::arguments().mid(1)) args.append(pathToCore(arg));
#else
  // argv and not QApplication::arguments(): those are text, which cannot hold a name that
  // is not UTF-8.
  for (int i = 1; i < argc; ++i) args.append(QByteArray(argv[i]));
#endif
  QByteArrayList files;
  bool optionsEnded = false;
  for (const QByteArray& arg : args) {
    if (!optionsEnded && arg == "--") {
      optionsEnded = true;
    } else if (optionsEnded || !isOption(arg)) {
      files.append(arg);
    }
  }
  return files;
}

}  // namespace edi::gui
