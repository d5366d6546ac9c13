// Where the SQLite and PostgreSQL client libraries exist: a file is a SQLite database, a
// postgresql:// URI a server.
#include "results/postgres_store.h"
#include "results/results_store.h"
#include "results/sqlite_store.h"
#include "results/store_target.h"

namespace pyrelle::results {

OpenedStore openResultsStore(const StoreConfig& config) {
  if (isServerTarget(config.target)) return PostgresStore::open(config, true);
  return SqliteStore::open(config.target, true, config.say);
}

OpenedStore openResultsForReading(const StoreConfig& config) {
  if (isServerTarget(config.target)) return PostgresStore::open(config, false);
  return SqliteStore::open(config.target, false, config.say);
}

std::string storeHelpText() {
  return "  --db TARGET            keep a row for every attempt at every port in TARGET: a\n"
         "                         SQLite file (made when missing), or a PostgreSQL server\n"
         "                         given as postgresql://[user@]host[:port]/database (keep its\n"
         "                         password in ~/.pgpass or a service file, not here); rows\n"
         "                         the server cannot take now are held in the journal and\n"
         "                         written to it once it can\n"
         "  --journal PATH         that journal (default $XDG_STATE_HOME/pyrelle/\n"
         "                         results-journal.sqlite, or ~/.local/state/pyrelle/...)\n";
}

}  // namespace pyrelle::results
