#include "devicesim/line_pacer.h"

#include <gtest/gtest.h>

namespace pyrelle::sim {
namespace {

using std::chrono::nanoseconds;
using TimePoint = LinePacer::TimePoint;

const TimePoint t0 = TimePoint{} + std::chrono::hours(1);

TEST(LinePacer, NineHundredSixtyBytesTakeOneSecondAt9600Baud) {
  const LinePacer pacer(9600);
  EXPECT_EQ(pacer.durationOf(960), std::chrono::seconds(1));
  // 1/960 s is not a whole number of nanoseconds: one byte rounds up.
  EXPECT_EQ(pacer.durationOf(1), nanoseconds(1'041'667));
  EXPECT_EQ(pacer.durationOf(3), nanoseconds(3'125'000));
  EXPECT_EQ(LinePacer(115200).durationOf(11'520), std::chrono::seconds(1));
}

TEST(LinePacer, ABurstEndsOneByteTimePerByteAfterItIsReady) {
  LinePacer pacer(9600);
  EXPECT_EQ(pacer.pass(t0, 9), t0 + nanoseconds(9'375'000));
  EXPECT_EQ(pacer.deadlineOf(1), t0 + nanoseconds(1'041'667));
  EXPECT_EQ(pacer.deadlineOf(6), t0 + nanoseconds(6'250'000));
  EXPECT_EQ(pacer.freeAt(), t0 + nanoseconds(9'375'000));
}

// Bytes queued behind earlier ones continue the same run: one byte at a time, 960 of them
// end exactly one second after the first was ready, with no rounding carried per byte.
TEST(LinePacer, QueuedBytesDoNotDrift) {
  LinePacer pacer(9600);
  TimePoint last{};
  for (int i = 0; i < 960; ++i) last = pacer.pass(t0 + std::chrono::microseconds(i), 1);
  EXPECT_EQ(last, t0 + std::chrono::seconds(1));
}

TEST(LinePacer, BytesReadyAfterAnIdleLineStartANewRun) {
  LinePacer pacer(9600);
  pacer.pass(t0, 960);
  const TimePoint later = t0 + std::chrono::seconds(5);
  EXPECT_EQ(pacer.pass(later, 1), later + nanoseconds(1'041'667));
  // Ready while the line is still busy: it waits for the line.
  EXPECT_EQ(pacer.pass(later, 2), later + nanoseconds(3'125'000));
}

}  // namespace
}  // namespace pyrelle::sim
