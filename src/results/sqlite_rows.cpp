#include "results/sqlite_rows.h"

#include <charconv>

#include "results/result_columns.h"

namespace pyrelle::results {
namespace {

// 0 when the file has no schema table yet; nothing when it cannot be read.
std::optional<int> schemaVersion(SqliteDatabase& db, std::string& error) {
  SqliteStatement exists(db.handle(),
                         "SELECT count(*) FROM sqlite_master WHERE type = 'table' AND "
                         "name = 'pyrelle_schema'");
  if (!exists.prepared() || exists.step() != SQLITE_ROW) {
    error = db.errorText();
    return std::nullopt;
  }
  if (exists.column(0) == "0") return 0;
  SqliteStatement version(db.handle(), "SELECT version FROM pyrelle_schema");
  if (!version.prepared() || version.step() != SQLITE_ROW) {
    error = version.prepared() ? "its table pyrelle_schema is empty" : db.errorText();
    return std::nullopt;
  }
  const std::string text = version.column(0).value_or("");
  int number = 0;
  const auto [end, failure] = std::from_chars(text.data(), text.data() + text.size(), number);
  if (failure != std::errc() || end != text.data() + text.size()) {
    error = "its schema version '" + text + "' is not a number";
    return std::nullopt;
  }
  return number;
}

}  // namespace

bool prepareSqliteSchema(SqliteDatabase& db, std::span<const std::string_view> steps,
                         bool mayCreate, std::string& error) {
  std::optional<int> version = schemaVersion(db, error);
  if (version == kSchemaVersion) return true;
  if (!version) return false;
  if (!db.exec("BEGIN IMMEDIATE", error)) return false;
  // Another process may have prepared it meanwhile.
  version = schemaVersion(db, error);
  std::string ignored;
  if (!version || *version > kSchemaVersion || (*version == 0 && !mayCreate)) {
    if (version && *version > kSchemaVersion) {
      error = "its results schema version " + std::to_string(*version) +
              " is newer than this program's (" + std::to_string(kSchemaVersion) +
              "): use a newer pyrelle-upload";
    } else if (version) {
      error = "it holds no results";
    }
    db.exec("ROLLBACK", ignored);
    return false;
  }
  for (int step = *version; step < kSchemaVersion; ++step) {
    if (!db.exec(std::string(steps[static_cast<std::size_t>(step)]), error)) {
      db.exec("ROLLBACK", ignored);
      return false;
    }
  }
  if (!db.exec("UPDATE pyrelle_schema SET version = " + std::to_string(kSchemaVersion), error) ||
      !db.exec("COMMIT", error)) {
    db.exec("ROLLBACK", ignored);
    return false;
  }
  return true;
}

std::string sqliteInsertSql(std::string_view table, std::string_view extraColumn) {
  std::string names = columnList();
  std::string values;
  const std::size_t count = resultColumns().size() + (extraColumn.empty() ? 0 : 1);
  for (std::size_t i = 1; i <= count; ++i) {
    values += (i == 1 ? "?" : ", ?") + std::to_string(i);
  }
  if (!extraColumn.empty()) names += ", " + std::string(extraColumn);
  return "INSERT INTO " + std::string(table) + " (" + names + ") VALUES (" + values +
         ") ON CONFLICT (id) DO NOTHING";
}

void bindRow(SqliteStatement& statement, const AttemptRow& row) {
  int index = 1;
  for (const Column& column : resultColumns()) {
    const std::string text = fieldText(row, column);
    if (column.kind == ColumnKind::OptionalText && text.empty()) {
      statement.bind(index++, std::nullopt);
    } else {
      statement.bind(index++, text);
    }
  }
}

std::optional<AttemptRow> readRow(const SqliteStatement& statement) {
  AttemptRow row;
  int index = 0;
  for (const Column& column : resultColumns()) {
    if (!setFieldText(row, column, statement.column(index++).value_or(""))) return std::nullopt;
  }
  return row;
}

}  // namespace pyrelle::results
