#pragma once
// termios' speed constants and the line rates they stand for, in bits per second (Linux: up to
// 4,000,000).

#include <termios.h>

#include <cstdint>

namespace pyrelle {

// False, and `speed` untouched, for a rate termios has no constant for.
bool speedFor(std::int32_t baud, speed_t& speed);

// The rate of a speed constant; 0 for one that is no rate (B0) or unknown.
std::int32_t rateOf(speed_t speed);

}  // namespace pyrelle
