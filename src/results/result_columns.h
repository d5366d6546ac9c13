#pragma once
// The columns of a results table, in table order, each tied to its field of AttemptRow. Every
// store, the JSON form and the listings walk this one list, so a column is added in one place.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "results/attempt_row.h"

namespace pyrelle::results {

// The schema version the stores create and expect; older tables are upgraded when opened.
inline constexpr int kSchemaVersion = 1;

enum class ColumnKind {
  Id,            // the row's UUID, the key
  Text,          // never empty
  OptionalText,  // empty is kept as NULL (JSON null)
  Integer,
  Real,
  Time,          // UTC "2026-12-15T10:12:46Z"; a server keeps it as a timestamp
};

using ColumnField = std::variant<std::string AttemptRow::*, std::int64_t AttemptRow::*,
                                 int AttemptRow::*, double AttemptRow::*>;

struct Column {
  std::string_view name;  // as the JSON report names the field
  ColumnKind kind;
  ColumnField field;
};

std::span<const Column> resultColumns();

// "id, station, port, ...": the names joined for SQL.
std::string columnList();

// The field as text: numbers in decimal (seconds with microseconds); "" for an empty text.
std::string fieldText(const AttemptRow& row, const Column& column);
// Sets the field from its text; false when a number does not read as one.
bool setFieldText(AttemptRow& row, const Column& column, std::string_view text);

}  // namespace pyrelle::results
