#include "store_fixture.h"

#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <stdexcept>

#include "results/json_lines_store.h"

namespace pyrelle::test {

std::string kindName(StoreKind kind) {
  switch (kind) {
    case StoreKind::Sqlite: return "Sqlite";
    case StoreKind::Postgres: return "Postgres";
    case StoreKind::JsonLines: return "JsonLines";
  }
  return "?";
}

results::Say Messages::say() {
  return [this](const std::string& line) {
    std::lock_guard lock(mutex_);
    lines_.push_back(line);
  };
}

std::vector<std::string> Messages::lines() const {
  std::lock_guard lock(mutex_);
  return lines_;
}

void Messages::clear() {
  std::lock_guard lock(mutex_);
  lines_.clear();
}

std::string Messages::text() const {
  std::string text;
  for (const std::string& line : lines()) text += line + "\n";
  return text;
}

void StoreFixture::setUpStore(StoreKind kind) {
  kind_ = kind;
  if (kind == StoreKind::Postgres) {
    skipReason_ = PostgresServer::unavailable();
    if (skipReason_.empty()) server_ = std::make_unique<PostgresServer>();
  }
}

std::string StoreFixture::target() const {
  switch (kind_) {
    case StoreKind::Sqlite: return (storeDir_.path() / "results.sqlite").string();
    case StoreKind::Postgres: return server_->uri();
    case StoreKind::JsonLines: return (storeDir_.path() / "results.jsonl").string();
  }
  return {};
}

results::OpenedStore StoreFixture::open(bool forWriting) {
  // The JSON-lines store is the Windows programs' one; here it is opened by hand.
  if (kind_ == StoreKind::JsonLines) {
    return results::JsonLinesStore::open(target(), forWriting, messages_.say());
  }
  const results::StoreConfig config{.target = target(), .journalPath = journal(),
                                    .say = messages_.say()};
  return forWriting ? results::openResultsStore(config) : results::openResultsForReading(config);
}

SqlRows StoreFixture::sql(const std::string& query) const {
  return kind_ == StoreKind::Postgres ? server_->query(query) : sqliteQuery(target(), query);
}

SqlRows sqliteQuery(const std::string& path, const std::string& sql) {
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
    const std::string error = db != nullptr ? sqlite3_errmsg(db) : "out of memory";
    sqlite3_close(db);
    throw std::runtime_error("cannot open " + path + ": " + error);
  }
  SqlRows rows;
  char* error = nullptr;
  const int status = sqlite3_exec(
      db, sql.c_str(),
      [](void* out, int count, char** values, char**) {
        auto& row = static_cast<SqlRows*>(out)->emplace_back();
        for (int i = 0; i < count; ++i) {
          row.push_back(values[i] != nullptr ? std::optional<std::string>(values[i]) : std::nullopt);
        }
        return 0;
      },
      &rows, &error);
  const std::string message = error != nullptr ? error : "";
  sqlite3_free(error);
  sqlite3_close(db);
  if (status != SQLITE_OK) throw std::runtime_error(sql + ": " + message);
  return rows;
}

results::AttemptRow sampleRow(const std::string& port, int attempt, int started) {
  const auto when = [](int seconds) {
    const int hours = 10 + seconds / 3600;
    char text[32];
    std::snprintf(text, sizeof text, "2026-12-15T%02d:%02d:%02dZ", hours, seconds / 60 % 60,
                  seconds % 60);
    return std::string(text);
  };
  results::AttemptRow row;
  row.station = "line-1";
  row.port = port;
  row.device = "/dev/pts/" + std::to_string(port.size());
  row.adapterSerial = "FT" + std::to_string(attempt);
  row.imagePath = "/home/line/firmware.s19";
  row.sha256 = std::string(64, 'a');
  row.targetId = "0x00000003 (Digital TX)";
  row.subdeviceId = "0x00001002 (PIC)";
  row.records = 5;
  row.bytes = 67;
  row.result = "success";
  row.exitStatus = 0;
  row.deviceCode = "s00000005";
  row.message = "Transfer successful.";
  row.recordsSent = 5;
  row.attempt = attempt;
  row.started = when(started);
  row.ended = when(started + 1);
  row.seconds = 1.25;
  row.log = "Opening: /home/line/firmware.s19\nPort: " + port + ".\nTransfer successful.\n";
  return row;
}

}  // namespace pyrelle::test
