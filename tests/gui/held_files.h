#pragma once

#include <QFile>
#include <QString>

#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "edi/deidentify/deidentify.h"

namespace edi::gui::test {

// Stands in for deidentify::Write in runs. A file it holds keeps its run's thread
// inside that file, as a slow input would, until the test lets it go on: step() lets it make
// one cancel check, as the pass does at fixed intervals (a waiting request ends the file as
// cancelled), and release() lets the real Write do the whole file with no further check, as
// a file whose end comes before the pass's next check. A file held as stuck never looks at
// its channel, like a read that never returns. Files it does not hold go straight to the
// real Write. What is still held when this goes is released, so that the threads can end.
class HeldFiles {
 public:
  enum class Cancel { kHonoured, kIgnored };

  // Takes the place of the writer of runs, a window or a Runs.
  template <typename Target>
  explicit HeldFiles(Target& runs) {
    runs.setFileWriter(
        [gates = gates_](const std::string& path, const deidentify::Options& opt, deidentify::CancelChannel* stopper) {
          return gates->write(path, opt, stopper);
        });
  }
  ~HeldFiles() { gates_->releaseAll(); }
  HeldFiles(const HeldFiles&) = delete;
  HeldFiles& operator=(const HeldFiles&) = delete;

  void hold(const QString& path, Cancel cancel = Cancel::kHonoured) {
    std::lock_guard lock(gates_->mutex);
    gates_->held[key(path)].cancel = cancel;
  }
  void step(const QString& path) {
    gates_->change(key(path), [](Gate& g) { ++g.checks; });
  }
  void release(const QString& path) {
    gates_->change(key(path), [](Gate& g) { g.released = true; });
  }
  // The cancel channel of the run that has reached path; null until one has.
  deidentify::CancelChannel* channel(const QString& path) const {
    std::lock_guard lock(gates_->mutex);
    const auto gate = gates_->held.find(key(path));
    return gate == gates_->held.end() ? nullptr : gate->second.channel;
  }

 private:
  struct Gate {
    Cancel cancel = Cancel::kHonoured;
    int checks = 0;  // allowed and not yet made
    bool released = false;
    deidentify::CancelChannel* channel = nullptr;
  };

  // Shared with the writer that the window's threads call, so that it outlives this object.
  struct Gates {
    std::mutex mutex;
    std::condition_variable changed;
    std::map<std::string, Gate> held;

    template <typename F>
    void change(const std::string& path, F f) {
      std::lock_guard lock(mutex);
      f(held[path]);
      changed.notify_all();
    }
    void releaseAll() {
      std::lock_guard lock(mutex);
      for (auto& [path, gate] : held) gate.released = true;
      changed.notify_all();
    }
    deidentify::WriteResult write(const std::string& path, const deidentify::Options& opt,
                                  deidentify::CancelChannel* stopper) {
      deidentify::CancelChannel* after = stopper;
      {
        std::unique_lock lock(mutex);
        if (const auto found = held.find(path); found != held.end()) {
          after = nullptr;
          Gate& gate = found->second;
          gate.channel = stopper;
          for (;;) {
            changed.wait(lock, [&gate] { return gate.released || gate.checks > 0; });
            if (gate.released) break;
            --gate.checks;
            if (gate.cancel == Cancel::kHonoured && stopper->TryTake()) return {{}, 0, deidentify::ErrCancel};
          }
        }
      }
      return deidentify::Write(path, opt, after);
    }
  };

  static std::string key(const QString& path) { return QFile::encodeName(path).toStdString(); }

  std::shared_ptr<Gates> gates_ = std::make_shared<Gates>();
};

}  // namespace edi::gui::test
