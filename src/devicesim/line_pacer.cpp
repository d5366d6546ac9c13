#include "devicesim/line_pacer.h"

namespace pyrelle::sim {

LinePacer::LinePacer(unsigned baudRate, unsigned bitsPerByte)
    : baudRate_(baudRate == 0 ? 1 : baudRate), bitsPerByte_(bitsPerByte) {}

std::chrono::nanoseconds LinePacer::durationOf(std::uint64_t bytes) const {
  const std::uint64_t bitNs = bytes * bitsPerByte_ * 1'000'000'000ULL;
  return std::chrono::nanoseconds((bitNs + baudRate_ - 1) / baudRate_);
}

LinePacer::TimePoint LinePacer::pass(TimePoint readyAt, std::size_t count) {
  if (!started_ || readyAt >= freeAt()) {
    // The line was idle: a new run starts here.
    runStart_ = readyAt;
    runBytes_ = 0;
    started_ = true;
  } else {
    // Queued behind earlier bytes: same run, so no rounding accumulates.
    runBytes_ += lastCount_;
  }
  lastCount_ = count;
  return deadlineOf(count);
}

LinePacer::TimePoint LinePacer::deadlineOf(std::size_t k) const {
  return runStart_ + std::chrono::duration_cast<TimePoint::duration>(durationOf(runBytes_ + k));
}

LinePacer::TimePoint LinePacer::freeAt() const {
  return runStart_ +
         std::chrono::duration_cast<TimePoint::duration>(durationOf(runBytes_ + lastCount_));
}

}  // namespace pyrelle::sim
