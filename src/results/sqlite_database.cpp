#include "results/sqlite_database.h"

#include <chrono>
#include <thread>

namespace pyrelle::results {
namespace {

// How long a write waits for another process's (several uploaders, or a station and a listing,
// on one file); a row costs milliseconds, so this is only reached when something hangs.
constexpr std::chrono::milliseconds kBusyWait{10000};
constexpr std::chrono::milliseconds kBusyStep{10};

// The file's journal mode once it is asked to be WAL. Turning a file to WAL needs it alone for
// a moment, and SQLite gives up at once rather than waiting as it does for a write: while
// another process creates or turns the same file, it is asked again, as long as a write waits.
std::optional<std::string> walMode(sqlite3* db) {
  const auto deadline = std::chrono::steady_clock::now() + kBusyWait;
  for (;;) {
    SqliteStatement wal(db, "PRAGMA journal_mode=WAL");
    const int status = wal.prepared() ? wal.step() : sqlite3_errcode(db);
    if (status == SQLITE_ROW) return wal.column(0).value_or("?");
    if ((status & 0xFF) != SQLITE_BUSY || std::chrono::steady_clock::now() >= deadline) {
      return std::nullopt;
    }
    std::this_thread::sleep_for(kBusyStep);
  }
}

}  // namespace

SqliteStatement::SqliteStatement(sqlite3* db, std::string_view sql) {
  if (sqlite3_prepare_v2(db, sql.data(), static_cast<int>(sql.size()), &statement_, nullptr) !=
      SQLITE_OK) {
    sqlite3_finalize(statement_);
    statement_ = nullptr;
  }
}

SqliteStatement::~SqliteStatement() { sqlite3_finalize(statement_); }

void SqliteStatement::bind(int index, std::optional<std::string_view> text) {
  if (!text) {
    sqlite3_bind_null(statement_, index);
  } else {
    sqlite3_bind_text64(statement_, index, text->data(), text->size(), SQLITE_TRANSIENT,
                        SQLITE_UTF8);
  }
}

int SqliteStatement::step() { return sqlite3_step(statement_); }

std::optional<std::string> SqliteStatement::column(int index) const {
  if (sqlite3_column_type(statement_, index) == SQLITE_NULL) return std::nullopt;
  const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement_, index));
  const int size = sqlite3_column_bytes(statement_, index);
  return std::string(text == nullptr ? "" : text, static_cast<std::size_t>(size));
}

void SqliteStatement::reset() {
  sqlite3_reset(statement_);
  sqlite3_clear_bindings(statement_);
}

std::unique_ptr<SqliteDatabase> SqliteDatabase::open(const std::string& path, bool create,
                                                     std::string& error) {
  sqlite3* db = nullptr;
  const int flags = SQLITE_OPEN_READWRITE | (create ? SQLITE_OPEN_CREATE : 0) |
                    SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_EXRESCODE;
  if (sqlite3_open_v2(path.c_str(), &db, flags, nullptr) != SQLITE_OK) {
    error = db == nullptr ? "out of memory" : sqlite3_errmsg(db);
    sqlite3_close(db);
    return nullptr;
  }
  std::unique_ptr<SqliteDatabase> database(new SqliteDatabase(db));
  sqlite3_busy_timeout(db, static_cast<int>(kBusyWait.count()));
  // WAL: a listing reads while a station writes. FULL: a committed row survives a power cut too,
  // not only the end of the process.
  const std::optional<std::string> mode = walMode(db);
  if (!mode) {
    error = database->errorText();
    return nullptr;
  }
  if (*mode != "wal") {
    error = "cannot use a write-ahead log there (journal mode " + *mode + ")";
    return nullptr;
  }
  if (!database->exec("PRAGMA synchronous=FULL", error)) return nullptr;
  return database;
}

SqliteDatabase::~SqliteDatabase() { sqlite3_close(db_); }

bool SqliteDatabase::exec(const std::string& sql, std::string& error) {
  char* message = nullptr;
  if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &message) == SQLITE_OK) return true;
  error = message != nullptr ? message : errorText();
  sqlite3_free(message);
  return false;
}

std::string SqliteDatabase::errorText() const { return sqlite3_errmsg(db_); }

}  // namespace pyrelle::results
