#pragma once
// The big counts of the station window: boards passed, failed and in all, and boards per hour.

#include <chrono>
#include <deque>
#include <string>

#include "station/station_events.h"

namespace pyrelle::station_window {

struct CountsView {
  int passed = 0;
  int failed = 0;        // anything but success, interrupted boards included
  int total = 0;
  std::string perHour;   // "42"; "-" until the station has run a minute
};

// Boards per hour are the boards finished in the last hour, or, while the station has run
// for less than an hour, since it started, scaled to an hour.
class BoardCounts {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr auto kRateWindow = std::chrono::hours(1);
  static constexpr auto kShortestWindow = std::chrono::minutes(1);

  explicit BoardCounts(Clock::time_point started) : started_(started) {}

  void add(const station::BoardResult& board, Clock::time_point when);
  CountsView view(Clock::time_point now) const;

 private:
  Clock::time_point started_;
  CountsView counts_;
  std::deque<Clock::time_point> ended_;  // within the last kRateWindow, oldest first
};

}  // namespace pyrelle::station_window
