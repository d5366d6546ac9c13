#pragma once
// The rows of the results store as `pyrelle-upload --results` prints them.

#include <string>
#include <vector>

#include "results/attempt_row.h"

namespace pyrelle::cli {

// One line per row under a heading: when, where, which adapter, the result, records sent of
// the image's, the device's code and the attempt's number ("-" for what is unknown).
std::string resultsTable(const std::vector<results::AttemptRow>& rows);
// RFC 4180: a heading of the column names, then every column of every row; a field holding a
// comma, a quote, a line end or an outer space is quoted, quotes doubled; lines end with CRLF.
// An unknown value is an empty field.
std::string resultsCsv(const std::vector<results::AttemptRow>& rows);
// A JSON array of objects keyed by the column names; unknown values are null.
std::string resultsJson(const std::vector<results::AttemptRow>& rows);

}  // namespace pyrelle::cli
