#pragma once
// Where attempt rows go: a SQLite file, a PostgreSQL server (with a local journal while it is
// away), or JSON lines. Thread rules: record() may be called from any thread; a store serialises
// its own writes.

#include "results/attempt_row.h"

namespace pyrelle::results {

class ResultsStore {
 public:
  virtual ~ResultsStore() = default;
  // Keeps the row durably before returning (committed, or held in the journal). false: the row
  // could be neither written nor journaled; the caller reports it and the run's status becomes 1.
  virtual bool record(const AttemptRow& row) = 0;
};

}  // namespace pyrelle::results
