// The wait for written bytes to leave the line before a port is closed: as long as their line
// time (and a margin), no longer, and not at all when nothing is queued.

#include "comm/output_drain.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <optional>

namespace pyrelle {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// A queue holding `bytes` when first asked, sent at `baudRate` from then on; `stuck`: it never
// gets any shorter (a line held by flow control).
QueuedBytes lineQueue(std::uint32_t bytes, std::int32_t baudRate, bool stuck = false) {
  return [bytes, baudRate, stuck, start = std::optional<Clock::time_point>()]() mutable {
    if (!start) start = Clock::now();
    if (stuck) return std::optional<std::uint32_t>(bytes);
    const auto sent = static_cast<std::uint64_t>((Clock::now() - *start) / lineTime(1, baudRate));
    return std::optional<std::uint32_t>(sent >= bytes ? 0 : static_cast<std::uint32_t>(bytes - sent));
  };
}

// How long the wait took, and what it said.
struct Drained {
  bool empty;
  Clock::duration took;
};

Drained drain(const QueuedBytes& queue, std::int32_t baudRate, std::chrono::microseconds margin) {
  const auto start = Clock::now();
  const bool empty = waitForOutputToLeave(queue, baudRate, margin);
  return {empty, Clock::now() - start};
}

TEST(OutputDrain, LineTimeIsTenBitsAByte) {
  EXPECT_EQ(lineTime(0, 9600), 0us);
  EXPECT_EQ(lineTime(1, 9600), 1041us);
  EXPECT_EQ(lineTime(960, 9600), 1s);
  EXPECT_EQ(lineTime(1, 115200), 86us);
  EXPECT_EQ(lineTime(1, 0), 10s) << "a rate of 0 counts as 1 baud";
}

TEST(OutputDrain, NothingQueuedOrNothingToSayIsNotWaitedFor) {
  const Drained empty = drain([] { return std::optional<std::uint32_t>(0); }, 9600, 50ms);
  EXPECT_TRUE(empty.empty);
  EXPECT_LT(empty.took, 20ms);
  const Drained unknown = drain([] { return std::optional<std::uint32_t>(); }, 9600, 50ms);
  EXPECT_TRUE(unknown.empty);
  EXPECT_LT(unknown.took, 20ms);
}

TEST(OutputDrain, WaitsUntilTheQueuedBytesHaveLeft) {
  // 96 bytes at 9600 baud: 100 ms.
  const Drained drained = drain(lineQueue(96, 9600), 9600, 50ms);
  EXPECT_TRUE(drained.empty);
  EXPECT_GE(drained.took, 95ms);
  EXPECT_LT(drained.took, 145ms + 500ms);
}

TEST(OutputDrain, GivesUpAfterTheLineTimeAndTheMargin) {
  // 48 bytes at 9600 baud: 50 ms, and 30 ms more.
  const Drained stuck = drain(lineQueue(48, 9600, true), 9600, 30ms);
  EXPECT_FALSE(stuck.empty);
  EXPECT_GE(stuck.took, 80ms);
  EXPECT_LT(stuck.took, 80ms + 500ms);
}

TEST(OutputDrain, NeverWaitsMoreThanTwoSeconds) {
  // 100 s of line time.
  const Drained stuck = drain(lineQueue(96'000, 9600, true), 9600, 0us);
  EXPECT_FALSE(stuck.empty);
  EXPECT_GE(stuck.took, 2s);
  EXPECT_LT(stuck.took, 2s + 500ms);
}

}  // namespace
}  // namespace pyrelle
