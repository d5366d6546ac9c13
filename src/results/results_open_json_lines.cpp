// Where no SQLite or PostgreSQL client library can be had (the Windows cross build): results
// are JSON lines in a file.
#include "results/json_lines_store.h"
#include "results/results_store.h"
#include "results/store_target.h"

namespace pyrelle::results {
namespace {

OpenedStore open(const StoreConfig& config, bool forWriting) {
  if (isServerTarget(config.target)) {
    return {nullptr, "this program keeps results in a file of JSON lines; it has no PostgreSQL "
                     "client"};
  }
  return JsonLinesStore::open(config.target, forWriting, config.say);
}

}  // namespace

OpenedStore openResultsStore(const StoreConfig& config) { return open(config, true); }
OpenedStore openResultsForReading(const StoreConfig& config) { return open(config, false); }

std::string storeHelpText() {
  return "  --db FILE              keep a row for every attempt at every port in FILE, as JSON\n"
         "                         lines (one object per attempt); this program has no SQLite\n"
         "                         or PostgreSQL client\n";
}

}  // namespace pyrelle::results
