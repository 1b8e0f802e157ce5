#include "runner.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "interrupts.h"

namespace edi::cli {

using deidentify::CancelChannel;
using deidentify::WriteResult;

namespace {

// Hands out the tasks of the lanes: each thread keeps to its lane while it has tasks, and
// then moves to the lane with the fewest threads, the first of them on a tie.
class Lanes {
 public:
  Lanes(std::size_t count, const std::vector<std::size_t>& starts) {
    for (std::size_t k = 0; k < starts.size(); ++k) {
      lanes_.push_back({starts[k], k + 1 < starts.size() ? starts[k + 1] : count, 0});
    }
    if (lanes_.empty()) lanes_.push_back({0, count, 0});
  }

  // The next task for the thread in lane (none yet: lanes' size), which then holds its lane.
  std::optional<std::size_t> Next(std::size_t& lane) {
    std::lock_guard lock(mutex_);
    if (lane == lanes_.size() || lanes_[lane].next == lanes_[lane].end) {
      if (lane != lanes_.size()) --lanes_[lane].threads;
      lane = lanes_.size();
      for (std::size_t k = 0; k < lanes_.size(); ++k) {
        if (lanes_[k].next != lanes_[k].end && (lane == lanes_.size() || lanes_[k].threads < lanes_[lane].threads)) {
          lane = k;
        }
      }
      if (lane == lanes_.size()) return std::nullopt;
      ++lanes_[lane].threads;
    }
    return lanes_[lane].next++;
  }

  std::size_t size() const { return lanes_.size(); }

 private:
  struct Lane {
    std::size_t next;
    std::size_t end;
    unsigned threads;
  };
  std::mutex mutex_;
  std::vector<Lane> lanes_;
};

}  // namespace

bool RunInOrder(std::size_t count, unsigned jobs, const Work& work, const Report& report,
                const std::function<void()>& tick, const std::vector<std::size_t>& lanes) {
  const auto threads = static_cast<unsigned>(std::min<std::size_t>(jobs, count));
  Interrupts interrupts;
  std::vector<CancelChannel> channels(threads);
  Lanes tasks(count, lanes);
  std::atomic<bool> stopping{false};

  std::mutex mutex;  // guards results and running
  std::vector<std::optional<WriteResult>> results(count);
  unsigned running = threads;
  // Whether the calling thread waits for a wake-up: only then does a finished task wake it.
  // While results stream in it looks again a millisecond later instead, and takes them by the
  // dozen, so that a run of small files does not switch between threads twice for each file.
  std::atomic<bool> asleep{false};

  std::vector<std::thread> workers;
  for (unsigned w = 0; w < threads; ++w) {
    workers.emplace_back([&, w] {
      // stopping is set before the channels get their requests, so a task that starts after
      // the check still finds its request and ends at the pass's first look.
      std::size_t lane = tasks.size();
      for (std::optional<std::size_t> next; !stopping && (next = tasks.Next(lane));) {
        const std::size_t task = *next;
        WriteResult result = work(task, channels[w]);
        {
          std::lock_guard lock(mutex);
          results[task] = std::move(result);
        }
        if (asleep.exchange(false)) interrupts.Wake();
      }
      {
        std::lock_guard lock(mutex);
        --running;
      }
      interrupts.Wake();
    });
  }

  std::size_t reported = 0;
  bool interrupted = false;
  for (;;) {
    // Reported outside the lock, so a slow standard output never holds up the workers.
    std::vector<std::pair<std::size_t, WriteResult>> ready;
    bool done = false;
    {
      std::lock_guard lock(mutex);
      done = running == 0;
      // Once every worker is done, a gap is a task never started.
      for (; reported < count && (results[reported] || done); ++reported) {
        if (results[reported]) ready.emplace_back(reported, std::move(*results[reported]));
      }
    }
    for (const auto& [task, result] : ready) report(task, result);
    tick();
    if (done) break;
    const bool streaming = !ready.empty();
    if (!streaming) {
      asleep = true;
      // A result stored before that found no one asleep, and woke no one: looked for here.
      std::lock_guard lock(mutex);
      if (running == 0 || (reported < count && results[reported])) continue;
    }
    const bool interrupt = interrupts.Wait(std::chrono::milliseconds(streaming ? 1 : 100));
    asleep = false;
    if (interrupt && !interrupted) {
      interrupted = true;
      stopping = true;
      for (CancelChannel& channel : channels) channel.TryPut();
    }
  }
  for (std::thread& worker : workers) worker.join();
  return interrupted;
}

}  // namespace edi::cli
