#include "comm/output_drain.h"

#include <algorithm>
#include <thread>

namespace pyrelle {

namespace {

using namespace std::chrono_literals;

constexpr auto kLongestWait = std::chrono::microseconds(2s);
// How often the queue is looked at: a tenth of a character at 9600 baud would be finer than
// any system reports it.
constexpr auto kPollInterval = 2ms;

}  // namespace

std::chrono::microseconds lineTime(std::uint64_t bytes, std::int32_t baudRate) {
  const auto rate = static_cast<std::uint64_t>(std::max(baudRate, 1));
  return std::chrono::microseconds(bytes * 10 * 1'000'000 / rate);
}

bool waitForOutputToLeave(const QueuedBytes& queued, std::int32_t baudRate,
                          std::chrono::microseconds margin) {
  using Clock = std::chrono::steady_clock;
  std::optional<std::uint32_t> pending = queued();
  if (!pending || *pending == 0) return true;
  const auto deadline = Clock::now() + std::min(lineTime(*pending, baudRate) + margin, kLongestWait);
  for (;;) {
    if (Clock::now() >= deadline) return false;
    std::this_thread::sleep_for(kPollInterval);
    pending = queued();
    if (!pending || *pending == 0) return true;
  }
}

}  // namespace pyrelle
