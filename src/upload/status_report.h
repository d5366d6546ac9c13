#pragma once
// Plain-English texts of the device's error and warning reports. Pure functions: no state,
// no I/O, any input accepted.

#include <cstdint>
#include <string>
#include <string_view>

namespace pyrelle {

// The two phases that read reports differ in one sentence only (class 00, code 1004).
enum class ReportPhase { Transfer, Final };

// The text logged after "ERROR: " or "WARNING: " for an error or warning report (its form in
// comm/reply_grammar.h: the letter, the status class as two hexadecimal digits, the status code
// as four). `recordNumber` is the one-based number of the last record sent for the first time,
// used by the bad-checksum sentence. A known class and code give a sentence; anything else,
// including a reply that is no error or warning report, gives the reply itself.
std::string statusReportText(std::string_view reply, ReportPhase phase,
                             std::uint64_t recordNumber);

}  // namespace pyrelle
