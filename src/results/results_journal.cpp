#include "results/results_journal.h"

#include <filesystem>
#include <system_error>

#include "results/result_columns.h"
#include "results/schema_sql.h"
#include "results/sqlite_rows.h"

namespace pyrelle::results {

std::unique_ptr<ResultsJournal> ResultsJournal::open(const std::string& path, bool create,
                                                     std::string& error) {
  std::error_code fileError;
  if (!create && !std::filesystem::exists(path, fileError)) {
    error = "there is no journal " + path;
    return nullptr;
  }
  const std::filesystem::path folder = std::filesystem::path(path).parent_path();
  if (create && !folder.empty()) {
    std::filesystem::create_directories(folder, fileError);
    if (fileError) {
      error = "cannot make its folder " + folder.string() + ": " + fileError.message();
      return nullptr;
    }
  }
  std::unique_ptr<SqliteDatabase> db = SqliteDatabase::open(path, create, error);
  if (!db || !prepareSqliteSchema(*db, sqliteJournalSteps(), create, error)) return nullptr;
  return std::unique_ptr<ResultsJournal>(new ResultsJournal(path, std::move(db)));
}

ResultsJournal::ResultsJournal(std::string path, std::unique_ptr<SqliteDatabase> db)
    : path_(std::move(path)),
      db_(std::move(db)),
      insert_(db_->handle(), sqliteInsertSql("held_attempts", "target")) {}

bool ResultsJournal::hold(const AttemptRow& row, const std::string& server, std::string& error) {
  bool held = insert_.prepared();
  if (held) {
    bindRow(insert_, row);
    insert_.bind(static_cast<int>(resultColumns().size() + 1), server);
    held = insert_.step() == SQLITE_DONE;
  }
  if (!held) error = db_->errorText();
  insert_.reset();
  return held;
}

std::optional<std::vector<AttemptRow>> ResultsJournal::held(const std::string& server,
                                                            std::size_t limit,
                                                            std::string& error) {
  SqliteStatement select(db_->handle(), "SELECT " + columnList() +
                                            " FROM held_attempts WHERE target = ?1 "
                                            "ORDER BY started, rowid LIMIT " +
                                            std::to_string(limit));
  if (!select.prepared()) {
    error = db_->errorText();
    return std::nullopt;
  }
  select.bind(1, server);
  std::vector<AttemptRow> rows;
  int status = SQLITE_ROW;
  while ((status = select.step()) == SQLITE_ROW) {
    std::optional<AttemptRow> row = readRow(select);
    if (!row) {
      error = "a held row holds a malformed number";
      return std::nullopt;
    }
    rows.push_back(std::move(*row));
  }
  if (status != SQLITE_DONE) {
    error = db_->errorText();
    return std::nullopt;
  }
  return rows;
}

bool ResultsJournal::release(std::span<const AttemptRow> rows, std::string& error) {
  if (!db_->exec("BEGIN IMMEDIATE", error)) return false;
  SqliteStatement remove(db_->handle(), "DELETE FROM held_attempts WHERE id = ?1");
  bool ok = remove.prepared();
  for (std::size_t i = 0; ok && i < rows.size(); ++i) {
    remove.bind(1, rows[i].id);
    ok = remove.step() == SQLITE_DONE;
    remove.reset();
  }
  if (!ok) error = db_->errorText();
  if (ok && db_->exec("COMMIT", error)) return true;
  std::string ignored;
  db_->exec("ROLLBACK", ignored);
  return false;
}

std::size_t ResultsJournal::count(const std::string& server) {
  SqliteStatement select(db_->handle(), "SELECT count(*) FROM held_attempts WHERE target = ?1");
  if (!select.prepared()) return 0;
  select.bind(1, server);
  if (select.step() != SQLITE_ROW) return 0;
  return std::stoul(select.column(0).value_or("0"));
}

}  // namespace pyrelle::results
