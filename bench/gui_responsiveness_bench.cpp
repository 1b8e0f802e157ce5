// How responsive the window stays during a real run over a large generated file: the
// longest time the event loop went without turning, and the time from a cancel request
// to the end of the run. Not a test: it prints figures.
//
//   gui_responsiveness_bench [--size BYTES]     (default 1 GiB; files go to a temporary folder)
#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>

#include "claimgen/claimgen.h"
#include "edi/platform/file.h"
#include "main_window.h"

namespace {

using edi::gui::MainWindow;

// Turns the event loop through a 1 ms timer and keeps the longest gap between two turns.
class StallProbe : public QObject {
 public:
  StallProbe() {
    timer_.setTimerType(Qt::PreciseTimer);
    connect(&timer_, &QTimer::timeout, this, [this] {
      maxGapNs_ = std::max(maxGapNs_, sinceLast_.nsecsElapsed());
      sinceLast_.restart();
      if (onTurn_) onTurn_();
    });
  }
  void start(std::function<void()> on_turn) {
    onTurn_ = std::move(on_turn);
    maxGapNs_ = 0;
    sinceLast_.start();
    timer_.start(1);
  }
  void stop() { timer_.stop(); }
  double maxGapMs() const { return maxGapNs_ / 1e6; }

 private:
  QTimer timer_;
  QElapsedTimer sinceLast_;
  qint64 maxGapNs_ = 0;
  std::function<void()> onTurn_;
};

struct Figures {
  double seconds = 0;
  double maxStallMs = 0;
  double cancel_latency_ms = -1;  // -1: no cancel asked
};

// Drops path on the window and turns the loop until the run has ended; with cancel_after_ms
// >= 0, asks for a cancel that long after the start.
Figures measureRun(MainWindow& mw, const QByteArray& path, int cancel_after_ms) {
  StallProbe probe;
  QEventLoop loop;
  QElapsedTimer clock;
  QElapsedTimer since_cancel;
  Figures out;
  probe.start([&] {
    if (cancel_after_ms >= 0 && !since_cancel.isValid() && clock.elapsed() >= cancel_after_ms) {
      since_cancel.start();
      mw.cancel();
    }
    if (mw.workingRuns() == 0) loop.quit();
  });
  clock.start();
  mw.acceptFiles({path});
  loop.exec();
  probe.stop();
  out.seconds = clock.nsecsElapsed() / 1e9;
  out.maxStallMs = probe.maxGapMs();
  if (since_cancel.isValid()) out.cancel_latency_ms = since_cancel.nsecsElapsed() / 1e6;
  return out;
}

}  // namespace

int main(int argc, char* argv[]) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  std::uint64_t bytes = std::uint64_t{1} << 30;
  if (argc == 3 && std::strcmp(argv[1], "--size") == 0) bytes = std::stoull(argv[2]);

  QTemporaryDir dir;
  if (!dir.isValid()) {
    std::fprintf(stderr, "gui_responsiveness_bench: cannot make a temporary folder\n");
    return 1;
  }
  const std::string input = dir.filePath(QStringLiteral("claims.x12")).toStdString();
  edi::platform::File file;
  edi::platform::Error err = edi::platform::File::CreateNew(input, 0644, file).error;
  if (err.ok()) err = edi::claimgen::Generate({.bytes = bytes}, file);
  file.Close();
  if (!err.ok()) {
    std::fprintf(stderr, "gui_responsiveness_bench: %s\n", err.message().c_str());
    return 1;
  }

  MainWindow mw;
  mw.show();
  const QByteArray path = QByteArray::fromStdString(input);
  const Figures whole = measureRun(mw, path, -1);
  const Figures cancelled = measureRun(mw, path, 2000);

  const double mib = double(bytes) / (1 << 20);
  std::printf("input: %.0f MiB\n", mib);
  std::printf("whole run:     %.2f s (%.0f MiB/s), longest event-loop stall %.1f ms\n", whole.seconds,
              mib / whole.seconds, whole.maxStallMs);
  std::printf("cancelled run: cancel after 2 s ended the run in %.1f ms, longest stall %.1f ms\n",
              cancelled.cancel_latency_ms, cancelled.maxStallMs);
  return 0;
}
