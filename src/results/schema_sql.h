#pragma once
// The tables' SQL, version by version: step v takes a database from schema version v to v + 1
// (step 0 creates the tables). A step is never changed once released; a new column is a new
// step, and kSchemaVersion (result_columns.h) grows with it. The version lives in the one-row
// table pyrelle_schema of every database.

#include <span>
#include <string_view>

namespace pyrelle::results {

// A results file: table attempts.
std::span<const std::string_view> sqliteResultsSteps();
// A journal file: table held_attempts, the same columns and the target each row is held for.
std::span<const std::string_view> sqliteJournalSteps();
// A PostgreSQL database: table attempts, the times as timestamptz.
std::span<const std::string_view> postgresSteps();

}  // namespace pyrelle::results
