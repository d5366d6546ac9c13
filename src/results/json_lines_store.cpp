#include "results/json_lines_store.h"

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <set>
#include <system_error>

#include "results/durable_append.h"
#include "results/row_order.h"
#include "results/row_json.h"
#include "results/stored_row.h"
#include "text/utf8.h"

namespace pyrelle::results {
namespace {

bool wanted(const AttemptRow& row, const RowFilter& filter) {
  return row.started >= filter.since &&
         (filter.ports.empty() ||
          std::find(filter.ports.begin(), filter.ports.end(), row.port) != filter.ports.end());
}

}  // namespace

OpenedStore JsonLinesStore::open(const std::string& path, bool forWriting, Say say) {
  OpenedStore opened;
  std::string error;
  std::error_code ignored;
  if (!forWriting && !std::filesystem::exists(pathFromUtf8(path), ignored)) {
    opened.error = "no results file " + path + " (no such file)";
    return opened;
  }
  // Appending nothing makes the file, and shows now rather than after an upload that it
  // cannot be written.
  if (forWriting && !appendDurably(path, {}, error)) {
    opened.error = "cannot use the results file " + path + ": " + error;
    return opened;
  }
  opened.store.reset(new JsonLinesStore(path, std::move(say)));
  return opened;
}

bool JsonLinesStore::record(const AttemptRow& row) {
  if (const std::string problem = rowProblem(row); !problem.empty()) {
    say_("cannot keep " + rowName(row) + ": " + problem);
    return false;
  }
  const std::string line = rowJson(storedRow(row)).dump() + "\n";
  std::lock_guard lock(mutex_);
  std::string error;
  if (appendDurably(path_, line, error)) return true;
  say_("cannot keep " + rowName(row) + " in " + path_ + ": " + error);
  return false;
}

Listing JsonLinesStore::list(const RowFilter& filter) {
  std::lock_guard lock(mutex_);
  Listing listing;
  std::ifstream file(pathFromUtf8(path_), std::ios::binary);
  if (!file) {
    listing.error = "cannot read " + path_ + ": " + std::system_category().message(errno);
    return listing;
  }
  std::size_t skipped = 0;
  std::set<std::string> ids;  // a row written twice is listed once, as a database keeps it
  std::string line;
  while (std::getline(file, line)) {
    if (line.empty()) continue;
    const nlohmann::json object = nlohmann::json::parse(line, nullptr, false);
    std::optional<AttemptRow> row = rowFromJson(object);
    if (!row) {
      ++skipped;
    } else if (wanted(*row, filter) && ids.insert(row->id).second) {
      listing.rows.push_back(std::move(*row));
    }
  }
  if (skipped > 0) {
    say_("skipped " + std::to_string(skipped) + " line(s) of " + path_ + " that hold no result");
  }
  std::stable_sort(listing.rows.begin(), listing.rows.end(), listedBefore);
  return listing;
}

}  // namespace pyrelle::results
