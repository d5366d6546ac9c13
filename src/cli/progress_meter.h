#pragma once
// The live progress bar of an upload on a terminal: records sent, bytes sent, rate, time left.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "upload/upload_progress.h"

namespace pyrelle::cli {

class ProgressMeter {
 public:
  using Clock = std::chrono::steady_clock;

  // `records` and `totalBytes` of the image, for the line before the first record.
  ProgressMeter(std::int64_t records, std::int64_t totalBytes);

  // One more record was sent for the first time (the window's progress step).
  void step(const UploadProgress& progress, Clock::time_point now);
  // The window's bar went back to 0.
  void reset();

  std::int64_t recordsSent() const { return sent_; }
  std::int64_t bytesSent() const { return bytes_; }

  // One line of at most `width` columns (ASCII only), e.g.
  //  42% [########            ] 126/300 records  2380/5680 bytes  171 B/s  0:19 left
  // The rate and the time left are measured from the first record; "--" until known.
  std::string render(Clock::time_point now, std::size_t width) const;

 private:
  std::int64_t records_;
  std::int64_t totalBytes_;
  std::int64_t sent_ = 0;
  std::int64_t bytes_ = 0;
  std::optional<Clock::time_point> firstStep_;
  std::int64_t bytesAtFirstStep_ = 0;
};

}  // namespace pyrelle::cli
