/*
 * Tallies finished boards as they are added and works out the hourly rate on demand from the
 * finish times kept for the last hour.
 */
#include "station_window/board_counts.h"

#include <algorithm>
#include <cmath>

namespace pyrelle::station_window {

void BoardCounts::add(const station::BoardResult& board, Clock::time_point when) {
  ++counts_.total;
  if (board.result == cli::PortResult::Success) {
    ++counts_.passed;
  } else {
    ++counts_.failed;
  }
  ended_.push_back(when);
  while (!ended_.empty() && ended_.front() <= when - kRateWindow) ended_.pop_front();
}

CountsView BoardCounts::view(Clock::time_point now) const {
  CountsView view = counts_;
  const Clock::duration window = std::min<Clock::duration>(now - started_, kRateWindow);
  if (window < kShortestWindow) {
    view.perHour.assign(1, '-');  // not = "-": GCC 12 warns wrongly (-Wrestrict) there
    return view;
  }
  // Filtered again here because old times are dropped only when a board is added. With 5 boards in
  // the first 30 minutes, 5 / 0.5 gives 10 per hour.
  const auto recent = std::count_if(ended_.begin(), ended_.end(),
                                    [&](Clock::time_point ended) { return ended > now - window; });
  const double hours = std::chrono::duration<double, std::ratio<3600>>(window).count();
  view.perHour = std::to_string(std::lround(static_cast<double>(recent) / hours));
  return view;
}

}  // namespace pyrelle::station_window
