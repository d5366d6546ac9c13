#pragma once
// Rows held for a results server that could not take them, in a local SQLite file (WAL, every
// commit synced) that several processes may share. Each row is held for one server, named by
// serverLabel(), and leaves the journal only after the server committed it; the server keeps
// each row id once, so a row written again after a crash is still there once.
// Not safe for two threads at once: its owner locks.

#include <cstddef>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "results/attempt_row.h"
#include "results/sqlite_database.h"

namespace pyrelle::results {

class ResultsJournal {
 public:
  // Opens the journal, creating it and its folder when `create`; nothing, with `error` set,
  // when it cannot (or, without `create`, when there is none).
  static std::unique_ptr<ResultsJournal> open(const std::string& path, bool create,
                                              std::string& error);

  const std::string& path() const { return path_; }
  bool hold(const AttemptRow& row, const std::string& server, std::string& error);
  // Up to `limit` rows held for `server`, the oldest first; nothing when they cannot be read.
  std::optional<std::vector<AttemptRow>> held(const std::string& server, std::size_t limit,
                                              std::string& error);
  // Removes the rows (by id) that the server now has.
  bool release(std::span<const AttemptRow> rows, std::string& error);
  // Rows held for `server`; 0 when they cannot be counted.
  std::size_t count(const std::string& server);

 private:
  ResultsJournal(std::string path, std::unique_ptr<SqliteDatabase> db);

  const std::string path_;
  std::unique_ptr<SqliteDatabase> db_;
  SqliteStatement insert_;
};

// Where the journal is when --journal does not say: $XDG_STATE_HOME/pyrelle/results-journal.sqlite,
// by default ~/.local/state/pyrelle/results-journal.sqlite.
std::string defaultJournalPath();

}  // namespace pyrelle::results
