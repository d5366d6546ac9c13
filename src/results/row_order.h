#pragma once
// The order of a listing, the same from every store: by start (to the second), then end, then
// station, port and attempt, so that equal times still list a port's attempts in turn.

#include <string_view>
#include <tuple>

#include "results/attempt_row.h"

namespace pyrelle::results {

inline constexpr std::string_view kListOrder = "started, ended, station, port, attempt";
// Texts compared byte by byte, as SQLite and listedBefore do, whatever the server's locale.
inline constexpr std::string_view kPostgresListOrder =
    "started, ended, station COLLATE \"C\", port COLLATE \"C\", attempt";

inline bool listedBefore(const AttemptRow& a, const AttemptRow& b) {
  return std::tie(a.started, a.ended, a.station, a.port, a.attempt) <
         std::tie(b.started, b.ended, b.station, b.port, b.attempt);
}

}  // namespace pyrelle::results
