#pragma once
// Timing of bytes on a serial line at a fixed rate. Deadlines are computed from the start of
// a run of back-to-back bytes, so a long run does not drift by rounding each byte.

#include <chrono>
#include <cstddef>
#include <cstdint>

namespace pyrelle::sim {

class LinePacer {
 public:
  using TimePoint = std::chrono::steady_clock::time_point;

  // 10 bits per byte (start, 8 data, stop); baudRate > 0.
  explicit LinePacer(unsigned baudRate, unsigned bitsPerByte = 10);

  // `count` bytes become ready to cross the line at `readyAt`. They start when the line is free
  // (at readyAt, or after the bytes before them) and follow each other without gaps. Returns
  // the time at which the k-th of them (1-based, 1 <= k <= count) has fully crossed; call
  // deadlineOf for the others. count == 0 returns the time the line is free.
  TimePoint pass(TimePoint readyAt, std::size_t count);
  // After pass(): when the k-th byte of that call (1-based) has crossed.
  TimePoint deadlineOf(std::size_t k) const;
  // When the line has carried everything passed so far.
  TimePoint freeAt() const;

  // Exact time for n bytes, rounded up to whole nanoseconds.
  std::chrono::nanoseconds durationOf(std::uint64_t bytes) const;

 private:
  unsigned baudRate_;
  unsigned bitsPerByte_;
  TimePoint runStart_{};         // when the current run of back-to-back bytes began
  std::uint64_t runBytes_ = 0;   // bytes of the run before the last pass()
  std::uint64_t lastCount_ = 0;  // bytes of the last pass()
  bool started_ = false;
};

}  // namespace pyrelle::sim
