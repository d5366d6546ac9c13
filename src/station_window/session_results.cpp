/*
 * Keeps a bounded list of results in memory behind a mutex, so that one thread can record while
 * another lists.
 */
#include "station_window/session_results.h"

#include <algorithm>

#include "results/row_order.h"

namespace pyrelle::station_window {

bool SessionResults::record(const results::AttemptRow& row) {
  std::lock_guard lock(mutex_);
  rows_.push_back(row);
  // One row comes in per call, so dropping one holds the limit.
  if (rows_.size() > kKept) rows_.pop_front();
  return true;
}

results::Listing SessionResults::list(const results::RowFilter& filter) {
  results::Listing listing;
  {
    std::lock_guard lock(mutex_);
    for (const results::AttemptRow& row : rows_) {
      if (!filter.since.empty() && row.started < filter.since) continue;
      if (!filter.ports.empty() &&
          std::find(filter.ports.begin(), filter.ports.end(), row.port) == filter.ports.end()) {
        continue;
      }
      listing.rows.push_back(row);
    }
  }
  // Sorts the copy after the lock is released, so record() is not held up; equal rows stay in the
  // order kept.
  std::stable_sort(listing.rows.begin(), listing.rows.end(), results::listedBefore);
  return listing;
}

}  // namespace pyrelle::station_window
