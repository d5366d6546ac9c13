#pragma once
#include <cstdint>

namespace pyrelle {

// Write statuses and delivery statuses of the serial layer. 2 is not used.
enum class CommStatus : std::int32_t {
  Failed = 0,
  TimedOut = 1,
  Complete = 3,
  ReceiveError = 4,
  DataReceived = 5,
};

}  // namespace pyrelle
