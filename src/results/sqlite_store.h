#pragma once
// Results kept in a SQLite file: one row per attempt, committed (and synced) before record()
// returns, so a process killed at any moment loses no row it had recorded.

#include <memory>
#include <mutex>
#include <string>

#include "results/results_store.h"
#include "results/sqlite_database.h"

namespace pyrelle::results {

class SqliteStore : public ResultsStore {
 public:
  // For recording (`forWriting`: the file and its tables are made when missing) or listing.
  static OpenedStore open(const std::string& path, bool forWriting, Say say);

  bool record(const AttemptRow& row) override;
  Listing list(const RowFilter& filter) override;

 private:
  SqliteStore(std::string path, std::unique_ptr<SqliteDatabase> db, Say say);

  const std::string path_;
  const Say say_;
  std::mutex mutex_;
  std::unique_ptr<SqliteDatabase> db_;
  SqliteStatement insert_;
};

}  // namespace pyrelle::results
