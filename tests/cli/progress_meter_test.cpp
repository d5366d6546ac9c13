#include "cli/progress_meter.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

namespace pyrelle::cli {
namespace {

using std::chrono::milliseconds;
using Clock = ProgressMeter::Clock;

// Four records of 10, 20, 20 and 50 bytes: 100 in all.
ProgressMeter fourRecords() { return ProgressMeter({10, 20, 20, 50}, 100); }

TEST(ProgressMeterTest, BeforeTheFirstRecordRateAndTimeAreUnknown) {
  const ProgressMeter meter = fourRecords();
  EXPECT_EQ(meter.render(Clock::time_point{}, 80),
            "  0% [                            ] 0/4 records  0/100 bytes  -- B/s  --:-- left");
}

TEST(ProgressMeterTest, RateAndTimeLeftComeFromTheBytesSinceTheFirstRecord) {
  ProgressMeter meter = fourRecords();
  const Clock::time_point start{};
  meter.step(start);                       // header: 10 bytes, the clock starts
  meter.step(start + milliseconds(1000));  // 30
  meter.step(start + milliseconds(2000));  // 50: 40 bytes in 2 s, 50 left
  EXPECT_EQ(meter.recordsSent(), 3U);
  EXPECT_EQ(meter.bytesSent(), 50);
  EXPECT_EQ(meter.render(start + milliseconds(2000), 80),
            " 75% [#####################       ] 3/4 records  50/100 bytes  20 B/s  0:03 left");
}

TEST(ProgressMeterTest, ResetStartsAgain) {
  ProgressMeter meter = fourRecords();
  meter.step(Clock::time_point{});
  meter.step(Clock::time_point{} + milliseconds(900));
  meter.reset();
  EXPECT_EQ(meter.recordsSent(), 0U);
  EXPECT_EQ(meter.render(Clock::time_point{} + milliseconds(1000), 80),
            "  0% [                            ] 0/4 records  0/100 bytes  -- B/s  --:-- left");
}

TEST(ProgressMeterTest, ANarrowTerminalLosesTheBarThenTheTail) {
  ProgressMeter meter = fourRecords();
  for (int i = 0; i < 4; ++i) meter.step(Clock::time_point{});
  EXPECT_EQ(meter.render(Clock::time_point{}, 60),
            "100% 4/4 records  100/100 bytes  -- B/s  --:-- left");
  EXPECT_EQ(meter.render(Clock::time_point{}, 20), "100% 4/4 records  10");
}

}  // namespace
}  // namespace pyrelle::cli
