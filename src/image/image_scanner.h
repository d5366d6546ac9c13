#pragma once
// Scans an S-record image file: checks for a header and an end record, describes the target,
// keeps the record lines for the upload.

#include <cstdint>
#include <string>

#include "image/record_list.h"
#include "image/scan_output.h"

namespace pyrelle {

struct ScanTotals {
  // Both stop at INT32_MAX rather than wrap; the scan's field texts show the exact figures.
  std::int32_t recordCount = 0;  // entries in the record list
  std::int32_t totalBytes = 0;   // sum of the stored records' byte counts
};

// Returns true when the file is usable. `records` is emptied once the file has opened and
// then holds the stored lines (also after a failure past that point); `totals` is written
// on success only. Log lines and field texts go to `out`.
// A file that does not open (or is a directory) gives false after the "Opening: " line alone,
// with `records` untouched. A read error part-way, or a file whose text does not fit in memory,
// gives false too, with no log line of its own.
// The file is open only during the call. Runs on the caller's thread; no state is kept.
bool scanImage(const std::string& imagePath, bool verboseLog, RecordList& records,
               ScanTotals& totals, IScanOutput& out);

}  // namespace pyrelle
