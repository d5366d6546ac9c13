#pragma once
// Rows in and out of a SQLite table with the result columns (results file and journal alike),
// and the schema of such a file brought to this program's version.

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "results/attempt_row.h"
#include "results/sqlite_database.h"

namespace pyrelle::results {

// Brings the file's tables to kSchemaVersion by `steps` (schema_sql.h), in one write
// transaction that other processes wait for. A file without them gets them only when
// `mayCreate`; a file of a newer version is refused.
bool prepareSqliteSchema(SqliteDatabase& db, std::span<const std::string_view> steps,
                         bool mayCreate, std::string& error);

// "INSERT INTO table (columns..., extra) VALUES (?1, ...) ON CONFLICT (id) DO NOTHING": a row
// written twice (replayed from a journal) is kept once.
std::string sqliteInsertSql(std::string_view table, std::string_view extraColumn = {});
// Binds the row's columns as parameters 1 to n.
void bindRow(SqliteStatement& statement, const AttemptRow& row);
// The row from result columns 0 to n-1 of the current result row; nothing when one is malformed.
std::optional<AttemptRow> readRow(const SqliteStatement& statement);

}  // namespace pyrelle::results
