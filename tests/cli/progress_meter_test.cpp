/*
 * Feeds a ProgressMeter the progress of a four-record upload at made-up times and compares the
 * rendered line. The time is passed in with each call, so nothing waits and the results are exact.
 * Steps must come before the render that is to show them, and a reset returns the meter to its
 * initial state.
 */
#include "cli/progress_meter.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <string>

namespace pyrelle::cli {
namespace {

using std::chrono::milliseconds;
using Clock = ProgressMeter::Clock;

// Four records of 10, 20, 20 and 50 bytes: 100 in all.
ProgressMeter fourRecords() { return ProgressMeter(4, 100); }

// Record `record` (1-based) of those four goes out.
UploadProgress sending(std::int64_t record) {
  // Running totals indexed by record; the 0 in front lets record 1 use index 1. Valid for 0 to 4.
  constexpr std::int64_t kBytesSoFar[] = {0, 10, 30, 50, 100};
  return UploadProgress{.record = record, .records = 4, .bytes = kBytesSoFar[record], .totalBytes = 100};
}

TEST(ProgressMeterTest, BeforeTheFirstRecordRateAndTimeAreUnknown) {
  const ProgressMeter meter = fourRecords();
  EXPECT_EQ(meter.render(Clock::time_point{}, 80),
            "  0% [                            ] 0/4 records  0/100 bytes  -- B/s  --:-- left");
}

TEST(ProgressMeterTest, RateAndTimeLeftComeFromTheBytesSinceTheFirstRecord) {
  ProgressMeter meter = fourRecords();
  const Clock::time_point start{};
  meter.step(sending(1), start);                       // header: 10 bytes, the clock starts
  meter.step(sending(2), start + milliseconds(1000));  // 30
  meter.step(sending(3), start + milliseconds(2000));  // 50: 40 bytes in 2 s, 50 left
  EXPECT_EQ(meter.recordsSent(), 3);
  EXPECT_EQ(meter.bytesSent(), 50);
  // The percentage follows the records, 3 of 4, though only half the bytes are out; it fills 21 of
  // 28 cells. The rate leaves out the first record: (50 - 10) bytes in 2 s is 20 B/s, and the 50
  // bytes left need 2.5 s, shown as 0:03.
  EXPECT_EQ(meter.render(start + milliseconds(2000), 80),
            " 75% [#####################       ] 3/4 records  50/100 bytes  20 B/s  0:03 left");
}

TEST(ProgressMeterTest, ResetStartsAgain) {
  ProgressMeter meter = fourRecords();
  meter.step(sending(1), Clock::time_point{});
  meter.step(sending(2), Clock::time_point{} + milliseconds(900));
  meter.reset();
  EXPECT_EQ(meter.recordsSent(), 0);
  EXPECT_EQ(meter.render(Clock::time_point{} + milliseconds(1000), 80),
            "  0% [                            ] 0/4 records  0/100 bytes  -- B/s  --:-- left");
}

TEST(ProgressMeterTest, ANarrowTerminalLosesTheBarThenTheTail) {
  ProgressMeter meter = fourRecords();
  // All steps share one instant, so no time has passed and the rate stays unknown even at 100%.
  for (std::int64_t i = 1; i <= 4; ++i) meter.step(sending(i), Clock::time_point{});
  EXPECT_EQ(meter.render(Clock::time_point{}, 60),
            "100% 4/4 records  100/100 bytes  -- B/s  --:-- left");
  // The same text cut off after 20 characters, in the middle of the byte count.
  EXPECT_EQ(meter.render(Clock::time_point{}, 20), "100% 4/4 records  10");
}

}  // namespace
}  // namespace pyrelle::cli
