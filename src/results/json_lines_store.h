#pragma once
// Results kept as JSON lines, one object per attempt (row_json.h), appended and synced before
// record() returns. The Windows programs keep their results so: the cross build has no SQLite.

#include <mutex>
#include <string>

#include "results/results_store.h"

namespace pyrelle::results {

class JsonLinesStore : public ResultsStore {
 public:
  // For recording (the file is made when missing) or listing (it must exist).
  static OpenedStore open(const std::string& path, bool forWriting, Say say);

  bool record(const AttemptRow& row) override;
  // Lines that do not hold a row (one cut short by a crash, say) are skipped and counted in a
  // message.
  Listing list(const RowFilter& filter) override;

 private:
  JsonLinesStore(std::string path, Say say) : path_(std::move(path)), say_(std::move(say)) {}

  const std::string path_;
  const Say say_;
  std::mutex mutex_;
};

}  // namespace pyrelle::results
