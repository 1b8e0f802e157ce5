#include "runs.h"

#include <QTimer>

#include <algorithm>
#include <utility>

namespace edi::gui {

Runs::~Runs() {
  // Runs still working (stopAll() was skipped) must not be left running this object's code:
  // they stop at the pass's next check. The program never gets here with a run that
  // stopAll() gave up on (see runProgram), since this would wait for it.
  for (Run& r : runs_) r.channel->TryPut();
  for (Run& r : runs_) r.task.join();
}

void Runs::start(const QByteArrayList& files, const deidentify::Options& opt,
                 std::shared_ptr<const deidentify::Key> key) {
  auto channel = std::make_shared<deidentify::CancelChannel>();
  channels_.add(channel);
  Run& started = runs_.emplace_back();
  started.channel = channel;
  {
    std::lock_guard lock(threadsMutex_);
    ++threadsAtWork_;
  }
  // The thread gets its own copy of the writer: this one may be replaced meanwhile.
  started.task = std::thread(&Runs::work, this, files, opt, std::move(key), writeFile_, std::move(channel));
}

void Runs::stopAll() {
  if (std::exchange(stopping_, true)) return;
  // Every working run is asked, not only the newest, so that each leaves its file at the
  // pass's next check. A run stuck in a read (a stalled network share) never gets there; it
  // must not keep the program alive with no window and no way to cancel, so the wait is
  // bounded. The event loop turns meanwhile and carries out the runs' updates as they come.
  for (Run& r : runs_) r.channel->TryPut();
  if (runs_.empty()) {
    endStopping();
    return;
  }
  QTimer::singleShot(kStopWait, this, &Runs::endStopping);
}

bool Runs::stopThreadsWithin(std::chrono::milliseconds wait) {
  for (Run& r : runs_) r.channel->TryPut();
  {
    std::unique_lock lock(threadsMutex_);
    if (!threadEnded_.wait_for(lock, wait, [this] { return threadsAtWork_ == 0; })) return false;
  }
  // Each thread is past its last act: the joins wait for no work, and no thread is left
  // to use what the end destroys.
  for (Run& r : runs_) r.task.join();
  runs_.clear();
  return true;
}

void Runs::endStopping() {
  if (!std::exchange(stopped_, true)) emit stopped();
}

void Runs::work(const QByteArrayList& files, const deidentify::Options& opt,
                std::shared_ptr<const deidentify::Key> /*key*/, const FileWriter& write,
                std::shared_ptr<deidentify::CancelChannel> channel) {
  const RunOutcome outcome = runFiles(files, opt, write, *channel,
                                      [this](const ListItem& item) { post([this, item] { emit fileWritten(item); }); });
  // From here a cancel reaches the next newest run that still works, with no gap until
  // this run's end has been carried out.
  channels_.remove(channel.get());
  post([this, ended = channel.get(), outcome] { runEnded(ended, outcome); });
  std::lock_guard lock(threadsMutex_);
  --threadsAtWork_;
  threadEnded_.notify_all();
}

void Runs::post(std::function<void()> update) {
  {
    std::lock_guard lock(updatesMutex_);
    updates_.push_back(std::move(update));
  }
  QMetaObject::invokeMethod(this, "applyUpdates", Qt::QueuedConnection);
}

void Runs::applyUpdates() {
  std::vector<std::function<void()>> ready;
  {
    std::lock_guard lock(updatesMutex_);
    ready.swap(updates_);
  }
  for (const auto& update : ready) update();
}

void Runs::runEnded(const deidentify::CancelChannel* channel, const RunOutcome& outcome) {
  const auto ended =
      std::find_if(runs_.begin(), runs_.end(), [channel](const Run& r) { return r.channel.get() == channel; });
  // Posting this call was the thread's last work, so the join waits for no more than its
  // count of threads at work going down.
  ended->task.join();
  runs_.erase(ended);

  if (!runs_.empty()) {
    if (outcome.isErr) overlapError_ = outcome;
    return;
  }
  const RunOutcome shown = overlapError_ && !outcome.isErr ? *overlapError_ : outcome;
  overlapError_.reset();
  emit finished(shown);
  if (stopping_) endStopping();
}

}  // namespace edi::gui
