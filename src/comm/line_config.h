#pragma once
// The serial configuration text ("baud=9600 parity=N data=8 stop=1") and what it asks of a line.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "comm/comm_settings.h"

namespace pyrelle {

enum class Parity { None, Even, Odd };

struct LineConfig {
  std::int32_t baudRate = 0;
  Parity parity = Parity::None;
  int dataBits = 8;  // 5 to 8
  int stopBits = 1;  // 1 or 2
};

// "baud=%d %s data=8 stop=1" with the baud rate and getParity() of the settings.
std::string formatLineConfig(const CommSettings& settings);

// The line rates a user may choose for a loader that runs faster than kLoaderBaudRate
// (pyrelle-upload and pyrelle-devicesim --baud): the standard rates every serial driver here
// sets.
inline constexpr std::int32_t kStandardBaudRates[] = {1200,  2400,   4800,   9600,
                                                      19200, 38400,  57600,  115200,
                                                      230400, 460800, 921600};

// The rate a text names in plain decimal digits, when it is one of kStandardBaudRates.
std::optional<std::int32_t> standardBaudRate(std::string_view text);

// "1200, 2400, ... or 921600": the standard rates, for a message.
std::string standardBaudRatesText();

// Blank-separated key=value items, keys and parity letters in either case:
// baud=<positive decimal>, parity=N|E|O, data=5..8, stop=1|2. Items may repeat (the last wins);
// anything else (unknown key, missing '=', bad value) makes the whole text unusable.
std::optional<LineConfig> parseLineConfig(std::string_view text);

}  // namespace pyrelle
