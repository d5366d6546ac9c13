#pragma once
// A results store of each kind for the tests that hold for every kind: a SQLite file, a
// PostgreSQL server started for the test (skipped, with the reason, where none can be made) and
// JSON lines. The store's messages are kept for the test to read.

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "postgres_server.h"
#include "results/attempt_row.h"
#include "results/results_store.h"
#include "temp_dir.h"

namespace pyrelle::test {

enum class StoreKind { Sqlite, Postgres, JsonLines };

std::string kindName(StoreKind kind);

// The messages a store said, one per line, thread-safe.
class Messages {
 public:
  results::Say say();
  std::vector<std::string> lines() const;
  std::string text() const;  // every line followed by "\n"
  void clear();

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> lines_;
};

class StoreFixture {
 public:
  // Skips the test (GTEST_SKIP from the caller) when `skipReason()` is not empty afterwards.
  void setUpStore(StoreKind kind);
  const std::string& skipReason() const { return skipReason_; }

  std::string target() const;
  std::string journal() const { return (storeDir_.path() / "journal.sqlite").string(); }
  results::OpenedStore open(bool forWriting = true);
  // Runs SQL on the store's database itself (not through the store).
  SqlRows sql(const std::string& query) const;

  StoreKind kind_ = StoreKind::Sqlite;
  TempDir storeDir_;
  std::unique_ptr<PostgresServer> server_;
  Messages messages_;

 private:
  std::string skipReason_;
};

// Runs SQL on a SQLite file; every value as text, NULL as nothing. Throws std::runtime_error.
SqlRows sqliteQuery(const std::string& path, const std::string& sql);

// A row of a run at `started` (seconds after 2026-12-15T10:00:00Z).
results::AttemptRow sampleRow(const std::string& port, int attempt, int started);

}  // namespace pyrelle::test
