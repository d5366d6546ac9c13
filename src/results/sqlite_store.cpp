#include "results/sqlite_store.h"

#include <filesystem>
#include <system_error>

#include "results/result_columns.h"
#include "results/row_order.h"
#include "results/schema_sql.h"
#include "results/sqlite_rows.h"
#include "results/stored_row.h"

namespace pyrelle::results {
namespace {

// The listing's query: started since, of some ports, in the order the attempts started.
std::string listSql(const RowFilter& filter) {
  std::string sql = "SELECT " + columnList() + " FROM attempts WHERE started >= ?1";
  if (!filter.ports.empty()) {
    sql += " AND port IN (";
    for (std::size_t i = 0; i < filter.ports.size(); ++i) {
      sql += (i == 0 ? "?" : ", ?") + std::to_string(i + 2);
    }
    sql += ")";
  }
  return sql + " ORDER BY " + std::string(kListOrder);
}

}  // namespace

OpenedStore SqliteStore::open(const std::string& path, bool forWriting, Say say) {
  OpenedStore opened;
  std::error_code ignored;
  if (!forWriting && !std::filesystem::exists(path, ignored)) {
    opened.error = "no results database " + path + " (no such file)";
    return opened;
  }
  std::string error;
  std::unique_ptr<SqliteDatabase> db = SqliteDatabase::open(path, forWriting, error);
  if (db && prepareSqliteSchema(*db, sqliteResultsSteps(), forWriting, error)) {
    opened.store.reset(new SqliteStore(path, std::move(db), std::move(say)));
    return opened;
  }
  opened.error = "cannot use the results database " + path + ": " + error;
  return opened;
}

SqliteStore::SqliteStore(std::string path, std::unique_ptr<SqliteDatabase> db, Say say)
    : path_(std::move(path)),
      say_(std::move(say)),
      db_(std::move(db)),
      insert_(db_->handle(), sqliteInsertSql("attempts")) {}

bool SqliteStore::record(const AttemptRow& row) {
  if (const std::string problem = rowProblem(row); !problem.empty()) {
    say_("cannot keep " + rowName(row) + ": " + problem);
    return false;
  }
  const AttemptRow stored = storedRow(row);
  std::lock_guard lock(mutex_);
  bool written = insert_.prepared();
  if (written) {
    bindRow(insert_, stored);
    written = insert_.step() == SQLITE_DONE;
  }
  const std::string error = written ? std::string() : db_->errorText();
  insert_.reset();
  if (!written) {
    say_("cannot keep " + rowName(row) + " in " + path_ + ": " + error);
  }
  return written;
}

Listing SqliteStore::list(const RowFilter& filter) {
  std::lock_guard lock(mutex_);
  Listing listing;
  SqliteStatement select(db_->handle(), listSql(filter));
  if (!select.prepared()) {
    listing.error = "cannot read " + path_ + ": " + db_->errorText();
    return listing;
  }
  select.bind(1, filter.since);
  for (std::size_t i = 0; i < filter.ports.size(); ++i) {
    select.bind(static_cast<int>(i + 2), filter.ports[i]);
  }
  int status = SQLITE_ROW;
  while ((status = select.step()) == SQLITE_ROW) {
    std::optional<AttemptRow> row = readRow(select);
    if (!row) {
      listing.error = "cannot read " + path_ + ": a row holds a malformed number";
      return listing;
    }
    listing.rows.push_back(std::move(*row));
  }
  if (status != SQLITE_DONE) listing.error = "cannot read " + path_ + ": " + db_->errorText();
  return listing;
}

}  // namespace pyrelle::results
