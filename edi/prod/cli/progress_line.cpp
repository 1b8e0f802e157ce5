/*
 * Turns running byte and file totals into a status line on standard error. Read and FileDone only
 * add to atomics, so they take no lock; Draw derives the speed and time left from them, and Clear
 * erases what Draw left.
 */
#include "progress_line.h"

#include <cstdio>
#include <string>

namespace edi::cli {
namespace {

std::string Megabytes(double bytes) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f MB", bytes / 1e6);
  return text;
}

std::string Duration(double seconds) {
  // Rounds to the nearest second before splitting, so 59.6 gives 1:00 and 3725.4 gives 1:02:05.
  const auto s = static_cast<long long>(seconds + 0.5);
  char text[32];
  if (s >= 3600) {
    std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", s / 3600, s / 60 % 60, s % 60);
  } else {
    std::snprintf(text, sizeof text, "%lld:%02lld", s / 60, s % 60);
  }
  return text;
}

}  // namespace

ProgressLine::ProgressLine(bool shown, std::size_t files, std::uintmax_t bytes)
    : shown_(shown), files_(files), bytes_(bytes) {}

void ProgressLine::Read(std::uintmax_t bytes) { bytesDone_ += bytes; }

void ProgressLine::FileDone(std::uintmax_t unread) {
  bytesDone_ += unread;
  ++filesDone_;
}

void ProgressLine::Draw() {
  const Clock::time_point now = Clock::now();
  if (!shown_ || now - drawnAt_ < std::chrono::milliseconds(100)) return;  // also after a Clear
  const double seconds = std::chrono::duration<double>(now - start_).count();
  // Loaded once, so that the amount, rate and time left in one line agree while other threads keep
  // counting.
  const auto done = static_cast<double>(bytesDone_.load());
  // The average since construction, not the current speed.
  const double rate = seconds > 0 ? done / seconds : 0;
  // No time is guessed before the first bytes are read.
  const std::string left = rate > 0 ? Duration((static_cast<double>(bytes_) - done) / rate) : "-:--";
  std::fprintf(stderr, "\r%zu/%zu files, %s of %s, %.1f MB/s, %s left\x1b[K", filesDone_.load(), files_,
               Megabytes(done).c_str(), Megabytes(static_cast<double>(bytes_)).c_str(), rate / 1e6, left.c_str());
  drawn_ = true;
  drawnAt_ = now;
}

void ProgressLine::Clear() {
  // With no line on screen nothing is written, so a hidden one never emits escape sequences.
  if (!drawn_) return;
  std::fputs("\r\x1b[K", stderr);
  drawn_ = false;
}

}  // namespace edi::cli
