#pragma once

#include <algorithm>
#include <memory>
#include <mutex>
#include <vector>

#include "edi/deidentify/deidentify.h"

namespace edi::gui {

// The cancel channels of the runs still at work, oldest first, shared by the window thread
// and the run threads. Cancel reaches the newest. A run's thread takes its own channel out
// as its last file ends, and in that same step the next newest becomes the one Cancel
// reaches: while Cancel is enabled there is no moment in which it reaches no run. Every
// access holds the mutex only for a few pointer moves, so neither side ever waits on the
// other's work.
class WorkingChannels {
 public:
  void add(std::shared_ptr<deidentify::CancelChannel> channel) {
    std::lock_guard lock(mutex_);
    channels_.push_back(std::move(channel));
  }

  void remove(const deidentify::CancelChannel* channel) {
    std::lock_guard lock(mutex_);
    std::erase_if(channels_, [channel](const auto& c) { return c.get() == channel; });
  }

  // Puts one cancel request on the newest run's channel, if any run works. A full channel
  // drops the request: one waiting request already stops that run.
  void cancelNewest() {
    std::lock_guard lock(mutex_);
    if (!channels_.empty()) channels_.back()->TryPut();
  }

 private:
  std::mutex mutex_;
  std::vector<std::shared_ptr<deidentify::CancelChannel>> channels_;
};

}  // namespace edi::gui
