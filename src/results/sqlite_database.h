#pragma once
// A SQLite file as the results store and the journal use it: WAL, every commit synced, a wait
// of its own for other writers. Not safe for use by two threads at once: its owner locks.

#include <sqlite3.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace pyrelle::results {

class SqliteStatement {
 public:
  SqliteStatement(sqlite3* db, std::string_view sql);
  ~SqliteStatement();
  SqliteStatement(const SqliteStatement&) = delete;
  SqliteStatement& operator=(const SqliteStatement&) = delete;

  bool prepared() const { return statement_ != nullptr; }
  // 1-based, as SQLite counts parameters; an empty optional binds NULL.
  void bind(int index, std::optional<std::string_view> text);
  // SQLITE_ROW, SQLITE_DONE or an error code.
  int step();
  // 0-based; nothing for NULL.
  std::optional<std::string> column(int index) const;
  // Ready to run again, its bindings cleared.
  void reset();

 private:
  sqlite3_stmt* statement_ = nullptr;
};

class SqliteDatabase {
 public:
  // Opens `path` (creating it when `create`); nothing, with `error` set, when it cannot.
  static std::unique_ptr<SqliteDatabase> open(const std::string& path, bool create,
                                              std::string& error);
  ~SqliteDatabase();
  SqliteDatabase(const SqliteDatabase&) = delete;
  SqliteDatabase& operator=(const SqliteDatabase&) = delete;

  // Runs statements without results; false with `error` set when one fails.
  bool exec(const std::string& sql, std::string& error);
  // The last error's text.
  std::string errorText() const;
  sqlite3* handle() const { return db_; }

 private:
  explicit SqliteDatabase(sqlite3* db) : db_(db) {}
  sqlite3* db_;
};

}  // namespace pyrelle::results
