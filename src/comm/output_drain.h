#pragma once
// Closing a port: bytes of writes that have completed (the reboot request written just before
// closing) may still wait in the port's output queue, and putting the previous line settings
// back before they have left garbles them. Both drivers wait for them here, within their line
// time, and discard what is still queued after that.

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>

namespace pyrelle {

// The bytes in the port's output queue; nothing when the system cannot say.
using QueuedBytes = std::function<std::optional<std::uint32_t>()>;

// The time `bytes` take on the line at `baudRate` (10 bits a byte: start, 8 data, stop).
std::chrono::microseconds lineTime(std::uint64_t bytes, std::int32_t baudRate);

// Waits until `queued` reports an empty queue: at most the line time of what is queued at the
// start plus `margin`, and never more than 2 s (a line stopped by flow control drains never).
// True when the queue is empty (or cannot be read), false when bytes are still queued.
bool waitForOutputToLeave(const QueuedBytes& queued, std::int32_t baudRate,
                          std::chrono::microseconds margin);

}  // namespace pyrelle
