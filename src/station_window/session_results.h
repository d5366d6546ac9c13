#pragma once
// The results of a station run without --db: kept in memory for the window's list while it is
// open, and gone when it closes.

#include <cstddef>
#include <deque>
#include <mutex>

#include "results/results_store.h"

namespace pyrelle::station_window {

class SessionResults final : public results::ResultsStore {
 public:
  // The oldest rows go beyond this many, so that a long shift does not grow without end.
  static constexpr std::size_t kKept = 5000;

  bool record(const results::AttemptRow& row) override;
  results::Listing list(const results::RowFilter& filter) override;

 private:
  std::mutex mutex_;
  std::deque<results::AttemptRow> rows_;  // in the order they were kept
};

}  // namespace pyrelle::station_window
