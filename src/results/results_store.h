#pragma once
// Where attempt rows go: a SQLite file, a PostgreSQL server (with a local SQLite journal while
// it is away), or, in the Windows programs, JSON lines. Thread rules: every call may come from
// any thread; a store serialises its own work.

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "results/attempt_row.h"

namespace pyrelle::results {

// Which rows a listing shows.
struct RowFilter {
  std::string since;               // "2026-12-15T10:00:00Z": rows started then or later; "": all
  std::vector<std::string> ports;  // rows of any of these ports (as given); empty: every port
};

struct Listing {
  std::vector<AttemptRow> rows;  // in the order the attempts started
  std::string error;             // why the rows could not be read, one line; "" when they could
};

class ResultsStore {
 public:
  virtual ~ResultsStore() = default;
  // Keeps the row durably before returning: committed, or held in the journal (the server then
  // gets it once it is back). false: the row could be neither written nor journaled; the store
  // has said why, and the caller's run ends with status 1. Takes a few milliseconds: call it
  // after an attempt, never while records are in flight.
  virtual bool record(const AttemptRow& row) = 0;
  virtual Listing list(const RowFilter& filter) = 0;
  // Rows held in the journal, waiting for the server; 0 for a store that writes directly.
  virtual std::size_t heldRows() { return 0; }
};

// One line for standard error, without the program's name or "\n". Called from any thread,
// the store's own included.
using Say = std::function<void(const std::string&)>;

struct StoreConfig {
  std::string target;       // --db: a file, or "postgresql://..." / "postgres://..."
  std::string journalPath;  // --journal; "": the default place (results_journal.h)
  Say say;                  // must be set
};

struct OpenedStore {
  std::unique_ptr<ResultsStore> store;  // null when the target cannot be used
  std::string error;                    // then why, one line, the target's password masked
};

// For recording: a file is created, with its schema, when missing; a server's rows held in the
// journal since an earlier run are written to it before this returns, when it can be reached.
OpenedStore openResultsStore(const StoreConfig& config);
// For listing: creates nothing; a file that does not exist is an error.
OpenedStore openResultsForReading(const StoreConfig& config);

// The help lines of --db (and --journal where there is one), for --help: what this build can
// keep results in, in the uploader's option layout, each line ending with "\n".
std::string storeHelpText();

}  // namespace pyrelle::results
