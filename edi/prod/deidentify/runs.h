#pragma once

#include <QByteArrayList>
#include <QObject>

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "edi/deidentify/deidentify.h"
#include "run_task.h"
#include "working_channels.h"

namespace edi::gui {

// The window's runs, each over a list of files on a thread of its own. Called on the thread
// that made it, which is also where its signals come from: the run threads hand their news
// over through a queue and never wait on that thread.
class Runs : public QObject {
  Q_OBJECT

 public:
  // How long stopAll() waits for the runs it cancelled before it gives up on them.
  static constexpr std::chrono::milliseconds kStopWait{2000};

  Runs() = default;
  // Puts a cancel request on every working run's channel and waits for each thread: they
  // stop at the pass's next check.
  ~Runs() override;
  Runs(const Runs&) = delete;
  Runs& operator=(const Runs&) = delete;

  // Replaces deidentify::Write for the runs started from now on.
  void setFileWriter(FileWriter write) { writeFile_ = std::move(write); }
  // Runs whose end has not been carried out yet.
  std::size_t workingRuns() const { return runs_.size(); }

  // Starts a run over files (in the file system's encoding) with opt on a thread of its own.
  // key is the one opt points at; the run holds it until it ends.
  void start(const QByteArrayList& files, const deidentify::Options& opt, std::shared_ptr<const deidentify::Key> key);
  // Puts one cancel request on the newest working run's channel; never waits.
  void cancelNewest() { channels_.cancelNewest(); }
  // Asks every working run to stop, and emits stopped() once none works any more, or once
  // kStopWait has passed with runs still working. Only the first call does anything.
  void stopAll();
  // For an end that does not come through the event loop, which no longer turns: asks every
  // working run to stop and waits up to wait for their threads, with no update carried out.
  // False when a thread still works then.
  bool stopThreadsWithin(std::chrono::milliseconds wait);

 signals:
  // A run has written item's file.
  void fileWritten(const ListItem& item);
  // The last working run has ended. outcome is its own, unless an earlier run ended in an
  // error while others still worked: that error outranks a later "Finished.".
  void finished(const RunOutcome& outcome);
  // stopAll() has finished waiting. A run that was still working then (stuck in a read) is
  // left behind; workingRuns() counts it until its end is carried out.
  void stopped();

 private slots:
  // Carries out, in the order they were posted, the updates that run threads have posted.
  void applyUpdates();

 private:
  // A run whose thread has not yet reported its end.
  struct Run {
    std::shared_ptr<deidentify::CancelChannel> channel;
    std::thread task;
  };

  // The body of a run's thread. Reports only through post(), so it never waits on the
  // thread that started it. key is opt's, held until the run ends.
  void work(const QByteArrayList& files, const deidentify::Options& opt, std::shared_ptr<const deidentify::Key> key,
            const FileWriter& write, std::shared_ptr<deidentify::CancelChannel> channel);
  // Hands an update from a run thread to this object's thread without waiting. The queue's
  // own mutex orders the hand-over, so a race checker sees it too; the toolkit's queued call
  // only wakes the other thread.
  void post(std::function<void()> update);
  void runEnded(const deidentify::CancelChannel* channel, const RunOutcome& outcome);
  void endStopping();

  FileWriter writeFile_ = deidentify::Write;
  // What cancelNewest() reaches. Threads take their channel out as their run ends.
  WorkingChannels channels_;
  std::list<Run> runs_;  // oldest first
  // The error of a run that ended while another still worked.
  std::optional<RunOutcome> overlapError_;
  bool stopping_ = false;
  bool stopped_ = false;  // stopped() was emitted
  std::mutex updatesMutex_;
  std::vector<std::function<void()>> updates_;  // posted by run threads, guarded by updatesMutex_
  std::mutex threadsMutex_;
  std::condition_variable threadEnded_;
  std::size_t threadsAtWork_ = 0;  // threads not yet past their last act; guarded by threadsMutex_
};

}  // namespace edi::gui
