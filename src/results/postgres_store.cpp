#include "results/postgres_store.h"

#include <charconv>
#include <chrono>

#include "results/result_columns.h"
#include "results/row_order.h"
#include "results/schema_sql.h"
#include "results/store_target.h"
#include "results/stored_row.h"

namespace pyrelle::results {
namespace {

using namespace std::chrono_literals;

constexpr auto kConnectLimit = 10s;
// Between tries while the server cannot take rows: often enough that a restart is noticed at
// once, rarely enough to cost nothing.
constexpr auto kRetryPause = 2s;
// Held rows written in one transaction.
constexpr std::size_t kBatch = 100;
// Taken by whoever creates or upgrades the tables, so stations starting together wait in turn.
constexpr long long kSchemaLock = 0x5079726573756C74;  // "Pyresult"

std::string plural(std::size_t count, const std::string& word) {
  return std::to_string(count) + " " + word + (count == 1 ? "" : "s");
}

std::string insertSql() {
  std::string values;
  for (std::size_t i = 1; i <= resultColumns().size(); ++i) {
    values += (i == 1 ? "$" : ", $") + std::to_string(i);
  }
  return "INSERT INTO attempts (" + columnList() + ") VALUES (" + values +
         ") ON CONFLICT (id) DO NOTHING";
}

PgParams rowParams(const AttemptRow& row) {
  PgParams params;
  for (const Column& column : resultColumns()) {
    std::string text = fieldText(row, column);
    if (column.kind == ColumnKind::OptionalText && text.empty()) {
      params.emplace_back();
    } else {
      params.emplace_back(std::move(text));
    }
  }
  return params;
}

// Times come back in the form the rows went in, whatever the session's time zone.
std::string selectList() {
  std::string list;
  for (const Column& column : resultColumns()) {
    if (!list.empty()) list += ", ";
    if (column.kind == ColumnKind::Time) {
      list += "to_char(" + std::string(column.name) +
              " AT TIME ZONE 'UTC', 'YYYY-MM-DD\"T\"HH24:MI:SS\"Z\"')";
    } else {
      list += column.name;
    }
  }
  return list;
}

std::optional<int> schemaVersion(PostgresConnection& connection, std::string& error) {
  std::vector<std::vector<std::optional<std::string>>> rows;
  // pg_tables rather than to_regclass: a catalog query sees what another station committed
  // while this one waited for the schema lock.
  if (!connection.run("SELECT EXISTS (SELECT 1 FROM pg_catalog.pg_tables WHERE schemaname = "
                      "current_schema() AND tablename = 'pyrelle_schema')",
                      {}, error, &rows)) {
    return std::nullopt;
  }
  if (rows.at(0).at(0) != "t") return 0;
  if (!connection.run("SELECT version FROM pyrelle_schema", {}, error, &rows)) return std::nullopt;
  if (rows.empty() || !rows[0][0]) {
    error = "its table pyrelle_schema is empty";
    return std::nullopt;
  }
  int number = 0;
  const std::string& text = *rows[0][0];
  const auto [end, failure] = std::from_chars(text.data(), text.data() + text.size(), number);
  if (failure != std::errc() || end != text.data() + text.size()) {
    error = "its schema version '" + text + "' is not a number";
    return std::nullopt;
  }
  return number;
}

}  // namespace

bool preparePostgresSchema(PostgresConnection& connection, bool mayCreate, std::string& error) {
  std::optional<int> version = schemaVersion(connection, error);
  if (version == kSchemaVersion) return true;
  if (!version) return false;
  std::string ignored;
  const auto abandon = [&] {
    connection.runScript("ROLLBACK", ignored);
    return false;
  };
  if (!connection.runScript("BEGIN", error)) return false;
  if (!connection.run("SELECT pg_advisory_xact_lock(" + std::to_string(kSchemaLock) + ")", {},
                      error)) {
    return abandon();
  }
  version = schemaVersion(connection, error);  // another station may have done it meanwhile
  if (!version) return abandon();
  if (*version > kSchemaVersion) {
    error = "its results schema version " + std::to_string(*version) +
            " is newer than this program's (" + std::to_string(kSchemaVersion) +
            "): use a newer pyrelle-upload";
    return abandon();
  }
  if (*version == 0 && !mayCreate) {
    error = "it holds no results";
    return abandon();
  }
  for (int step = *version; step < kSchemaVersion; ++step) {
    if (!connection.runScript(std::string(postgresSteps()[static_cast<std::size_t>(step)]), error)) {
      return abandon();
    }
  }
  if (!connection.runScript("UPDATE pyrelle_schema SET version = " + std::to_string(kSchemaVersion),
                            error) ||
      !connection.runScript("COMMIT", error)) {
    return abandon();
  }
  return true;
}

PostgresStore::PostgresStore(const StoreConfig& config)
    : target_(config.target),
      masked_(maskedTarget(config.target)),
      label_(serverLabel(config.target)),
      journalPath_(config.journalPath.empty() ? defaultJournalPath() : config.journalPath),
      say_(config.say) {}

OpenedStore PostgresStore::open(const StoreConfig& config, bool forWriting) {
  std::unique_ptr<PostgresStore> store(new PostgresStore(config));
  OpenedStore opened;
  std::string error;
  // Rows held since an earlier run: they are written first, into tables made for them if need be.
  std::unique_ptr<ResultsJournal> journal = ResultsJournal::open(store->journalPath_, false, error);
  const bool rowsHeld = journal && journal->count(store->label_) > 0;
  std::unique_ptr<PostgresConnection> connection =
      PostgresConnection::connect(config.target, kConnectLimit, store->stop_, error);
  // A server that answers but refuses the tables (a newer schema, no right to create them)
  // will not change its mind while rows wait: that is said now, before anything is sent. One
  // that goes away meanwhile (restarting, a connection ended by its administrator) is away.
  bool refused = false;
  if (connection && !preparePostgresSchema(*connection, forWriting || rowsHeld, error)) {
    refused = connection->alive();
    if (!refused) connection.reset();
  }
  if (refused || (!connection && !forWriting)) {
    opened.error = "cannot " + std::string(forWriting ? "use" : "read") + " the results server " +
                   store->masked_ + ": " + error;
    return opened;
  }
  {
    std::lock_guard lock(store->mutex_);
    store->connection_ = std::move(connection);
    store->journal_ = std::move(journal);
    if (!store->connection_) {
      // The journal will hold this run's rows while the server is away.
      std::string journalError;
      if (!store->journal_) {
        store->journal_ = ResultsJournal::open(store->journalPath_, true, journalError);
      }
      if (!store->journal_) {
        opened.error = "cannot reach the results server " + store->masked_ + " (" + error +
                       ") nor use the journal " + store->journalPath_ + " (" + journalError + ")";
        return opened;
      }
      store->noteProblem(error);
    } else if (rowsHeld) {
      const std::size_t written = store->writeHeld();
      if (written > 0) {
        store->say_(plural(written, "result") + " held in " + store->journalPath_ +
                    " written to the results server " + store->masked_);
      }
    }
    store->retryNeeded_ =
        !store->connection_ || (store->journal_ && store->journal_->count(store->label_) > 0);
  }
  if (forWriting) {
    store->writing_ = true;
    store->retry_ = std::thread([raw = store.get()] { raw->retryLoop(); });
  }
  opened.store = std::move(store);
  return opened;
}

PostgresStore::~PostgresStore() {
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
  }
  wake_.notify_all();
  if (retry_.joinable()) retry_.join();
  if (journal_ && writing_) {
    if (const std::size_t held = journal_->count(label_); held > 0) {
      say_(plural(held, "result") + " wait in " + journalPath_ + " for the results server " +
           masked_ + "; the next run with this --db writes them");
    }
  }
}

bool PostgresStore::record(const AttemptRow& row) {
  if (const std::string problem = rowProblem(row); !problem.empty()) {
    say_("cannot keep " + rowName(row) + ": " + problem);
    return false;
  }
  const AttemptRow stored = storedRow(row);
  std::lock_guard lock(mutex_);
  std::string error = "it is away";
  if (connection_) {
    if (write({&stored, 1}, error)) return true;
    failed(error);
  }
  std::string journalError;
  if (hold(stored, journalError)) return true;
  say_("cannot keep " + rowName(row) + ": the results server " + masked_ + " cannot take it (" +
       error + ") and the journal " + journalPath_ + " cannot hold it (" + journalError + ")");
  return false;
}

bool PostgresStore::write(std::span<const AttemptRow> rows, std::string& error) {
  static const std::string kInsert = insertSql();
  if (rows.size() == 1) return connection_->run(kInsert, rowParams(rows[0]), error);
  std::string ignored;
  if (!connection_->runScript("BEGIN", error)) return false;
  for (const AttemptRow& row : rows) {
    if (!connection_->run(kInsert, rowParams(row), error)) {
      connection_->runScript("ROLLBACK", ignored);
      return false;
    }
  }
  if (connection_->runScript("COMMIT", error)) return true;
  connection_->runScript("ROLLBACK", ignored);
  return false;
}

bool PostgresStore::hold(const AttemptRow& row, std::string& error) {
  if (!journal_) journal_ = ResultsJournal::open(journalPath_, true, error);
  if (!journal_ || !journal_->hold(row, label_, error)) return false;
  retryNeeded_ = true;
  wake_.notify_all();
  return true;
}

std::size_t PostgresStore::writeHeld() {
  std::size_t written = 0;
  while (connection_ && journal_) {
    std::string error;
    const std::optional<std::vector<AttemptRow>> rows = journal_->held(label_, kBatch, error);
    if (!rows) {
      noteProblem("the journal " + journalPath_ + " cannot be read: " + error);
      break;
    }
    if (rows->empty()) break;
    if (!write(*rows, error)) {
      failed(error);
      break;
    }
    // Should this fail, the rows are written again later; the server keeps each once.
    if (!journal_->release(*rows, error)) {
      noteProblem("the journal " + journalPath_ + " cannot be changed: " + error);
      break;
    }
    written += rows->size();
  }
  return written;
}

// A statement failed: a connection that is gone is dropped, to be made again by the retrying
// thread; a server that refused the rows keeps its connection, and the rows wait all the same.
void PostgresStore::failed(const std::string& error) {
  if (!connection_->alive()) connection_.reset();
  noteProblem(error);
  retryNeeded_ = true;
  wake_.notify_all();
}

void PostgresStore::noteProblem(const std::string& reason) {
  if (troubled_) return;
  troubled_ = true;
  say_("the results server " + masked_ + " cannot take results now (" + reason +
       "); they are held in " + journalPath_ + " until it can");
}

void PostgresStore::noteBack(std::size_t written) {
  if (!troubled_) return;
  troubled_ = false;
  say_("the results server " + masked_ + " takes results again; " +
       plural(written, "held result") + " written");
}

void PostgresStore::retryLoop() {
  std::unique_lock lock(mutex_);
  std::size_t written = 0;  // since the trouble began
  for (;;) {
    wake_.wait(lock, [this] { return stop_ || retryNeeded_; });
    if (wake_.wait_for(lock, kRetryPause, [this] { return stop_.load(); })) return;
    if (!connection_) {
      lock.unlock();
      std::string error;
      std::unique_ptr<PostgresConnection> connection =
          PostgresConnection::connect(target_, kConnectLimit, stop_, error);
      if (connection && !preparePostgresSchema(*connection, true, error)) connection.reset();
      lock.lock();
      if (stop_) return;
      if (!connection) continue;
      connection_ = std::move(connection);
    }
    written += writeHeld();
    if (connection_ && (!journal_ || journal_->count(label_) == 0)) {
      retryNeeded_ = false;
      noteBack(written);
      written = 0;
    }
  }
}

Listing PostgresStore::list(const RowFilter& filter) {
  std::lock_guard lock(mutex_);
  Listing listing;
  if (!connection_) {
    listing.error = "cannot read the results server " + masked_;
    return listing;
  }
  std::string sql = "SELECT " + selectList() + " FROM attempts WHERE started >= $1::timestamptz";
  PgParams params{filter.since.empty() ? std::string("-infinity") : filter.since};
  for (std::size_t i = 0; i < filter.ports.size(); ++i) {
    sql += (i == 0 ? " AND port IN ($" : ", $") + std::to_string(i + 2);
    params.emplace_back(filter.ports[i]);
  }
  if (!filter.ports.empty()) sql += ")";
  sql += " ORDER BY " + std::string(kPostgresListOrder);
  std::vector<std::vector<std::optional<std::string>>> rows;
  std::string error;
  if (!connection_->run(sql, params, error, &rows)) {
    listing.error = "cannot read the results server " + masked_ + ": " + error;
    return listing;
  }
  for (const auto& values : rows) {
    AttemptRow row;
    std::size_t index = 0;
    for (const Column& column : resultColumns()) {
      if (!setFieldText(row, column, values.at(index++).value_or(""))) {
        listing.error = "cannot read the results server " + masked_ + ": malformed " +
                        std::string(column.name);
        return listing;
      }
    }
    listing.rows.push_back(std::move(row));
  }
  if (journal_) {
    if (const std::size_t held = journal_->count(label_); held > 0) {
      say_("not on the server yet: " + plural(held, "result") + " held in " + journalPath_);
    }
  }
  return listing;
}

std::size_t PostgresStore::heldRows() {
  std::lock_guard lock(mutex_);
  return journal_ ? journal_->count(label_) : 0;
}

}  // namespace pyrelle::results
