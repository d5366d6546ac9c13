#pragma once
// Times as the station window shows them: on the operator's clock. The results keep UTC.

#include <chrono>
#include <string>

namespace pyrelle::station_window {

// "10:12:46", local time.
std::string localClockText(std::chrono::system_clock::time_point when);
// "2026-12-15T10:12:46Z" (UTC, as the results keep it) as "2026-12-15 11:12:46" local time;
// the text unchanged when it is not such a time.
std::string localDateTimeText(const std::string& utcIso8601);

}  // namespace pyrelle::station_window
