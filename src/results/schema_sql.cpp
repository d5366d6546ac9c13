#include "results/schema_sql.h"

#include <array>

#include "results/result_columns.h"

namespace pyrelle::results {
namespace {

constexpr std::string_view kSqliteResultsV1 = R"(
CREATE TABLE pyrelle_schema (version INTEGER NOT NULL);
INSERT INTO pyrelle_schema (version) VALUES (0);
CREATE TABLE attempts (
  id TEXT PRIMARY KEY NOT NULL,
  station TEXT NOT NULL,
  port TEXT NOT NULL,
  device TEXT NOT NULL,
  adapter_serial TEXT,
  image_path TEXT NOT NULL,
  sha256 TEXT,
  target_id TEXT,
  subdevice_id TEXT,
  records INTEGER NOT NULL,
  bytes INTEGER NOT NULL,
  attempt INTEGER NOT NULL,
  result TEXT NOT NULL,
  exit_status INTEGER NOT NULL,
  device_code TEXT,
  message TEXT NOT NULL,
  records_sent INTEGER NOT NULL,
  started TEXT NOT NULL,
  ended TEXT NOT NULL,
  seconds REAL NOT NULL,
  log TEXT NOT NULL
);
CREATE INDEX attempts_started ON attempts (started);
)";

constexpr std::string_view kSqliteJournalV1 = R"(
CREATE TABLE pyrelle_schema (version INTEGER NOT NULL);
INSERT INTO pyrelle_schema (version) VALUES (0);
CREATE TABLE held_attempts (
  id TEXT PRIMARY KEY NOT NULL,
  station TEXT NOT NULL,
  port TEXT NOT NULL,
  device TEXT NOT NULL,
  adapter_serial TEXT,
  image_path TEXT NOT NULL,
  sha256 TEXT,
  target_id TEXT,
  subdevice_id TEXT,
  records INTEGER NOT NULL,
  bytes INTEGER NOT NULL,
  attempt INTEGER NOT NULL,
  result TEXT NOT NULL,
  exit_status INTEGER NOT NULL,
  device_code TEXT,
  message TEXT NOT NULL,
  records_sent INTEGER NOT NULL,
  started TEXT NOT NULL,
  ended TEXT NOT NULL,
  seconds REAL NOT NULL,
  log TEXT NOT NULL,
  target TEXT NOT NULL
);
CREATE INDEX held_attempts_target ON held_attempts (target, started);
)";

constexpr std::string_view kPostgresV1 = R"(
CREATE TABLE pyrelle_schema (version integer NOT NULL);
INSERT INTO pyrelle_schema (version) VALUES (0);
CREATE TABLE attempts (
  id text PRIMARY KEY,
  station text NOT NULL,
  port text NOT NULL,
  device text NOT NULL,
  adapter_serial text,
  image_path text NOT NULL,
  sha256 text,
  target_id text,
  subdevice_id text,
  records bigint NOT NULL,
  bytes bigint NOT NULL,
  attempt integer NOT NULL,
  result text NOT NULL,
  exit_status integer NOT NULL,
  device_code text,
  message text NOT NULL,
  records_sent bigint NOT NULL,
  started timestamptz NOT NULL,
  ended timestamptz NOT NULL,
  seconds double precision NOT NULL,
  log text NOT NULL
);
CREATE INDEX attempts_started ON attempts (started);
)";

constexpr std::array<std::string_view, 1> kSqliteResults = {kSqliteResultsV1};
constexpr std::array<std::string_view, 1> kSqliteJournal = {kSqliteJournalV1};
constexpr std::array<std::string_view, 1> kPostgres = {kPostgresV1};
static_assert(kSqliteResults.size() == kSchemaVersion && kSqliteJournal.size() == kSchemaVersion &&
              kPostgres.size() == kSchemaVersion);

}  // namespace

std::span<const std::string_view> sqliteResultsSteps() { return kSqliteResults; }
std::span<const std::string_view> sqliteJournalSteps() { return kSqliteJournal; }
std::span<const std::string_view> postgresSteps() { return kPostgres; }

}  // namespace pyrelle::results
