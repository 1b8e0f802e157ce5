#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>

namespace edi::cli {

// The one line on standard error that tells how far a run of files is: files and bytes done
// of all, the throughput and the time left. Bytes count as they are read, so that a long file
// shows its way; files and bytes are counted from any thread, the line is drawn and cleared
// from one.
class ProgressLine {
 public:
  // shown false draws nothing at all.
  ProgressLine(bool shown, std::size_t files, std::uintmax_t bytes);

  // Counts bytes of a file as read.
  void Read(std::uintmax_t bytes);
  // Counts one file as done, with the bytes of its listed size that it did not read (it failed
  // early, or shrank), so that the files done add up to the whole.
  void FileDone(std::uintmax_t unread);
  // Redraws the line, unless it was drawn less than a tenth of a second ago.
  void Draw();
  // Removes the line, so that other output starts at the line's start.
  void Clear();

 private:
  using Clock = std::chrono::steady_clock;

  const bool shown_;
  const std::size_t files_;
  const std::uintmax_t bytes_;
  std::atomic<std::size_t> filesDone_{0};
  std::atomic<std::uintmax_t> bytesDone_{0};
  const Clock::time_point start_ = Clock::now();
  Clock::time_point drawnAt_;  // long ago until the first draw
  bool drawn_ = false;
};

}  // namespace edi::cli
