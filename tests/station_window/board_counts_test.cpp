// The big counts: passed, failed, total, and boards per hour over the last hour (or since the
// start while the station is younger than that).

#include "station_window/board_counts.h"

#include <gtest/gtest.h>

namespace pyrelle::station_window {
namespace {

using namespace std::chrono_literals;
using Clock = BoardCounts::Clock;

// Feeds finished boards with made-up times to BoardCounts and checks the view it gives for a
// chosen moment. Times are offsets from a start point, so hours are covered without waiting. The
// helper sets only the result word, the one part of a board these tests vary.
station::BoardResult result(cli::PortResult word) {
  station::BoardResult board;
  board.result = word;
  return board;
}

struct RateCase {
  const char* name;
  std::vector<Clock::duration> ended;  // after the start
  Clock::duration now;                 // after the start
  std::string perHour;
};

// GoogleTest finds this by its name and prints the case's name on failure, not its raw bytes.
void PrintTo(const RateCase& c, std::ostream* os) { *os << c.name; }

class BoardRateTest : public ::testing::TestWithParam<RateCase> {};

TEST_P(BoardRateTest, BoardsPerHour) {
  const RateCase& c = GetParam();
  const Clock::time_point start{};
  BoardCounts counts(start);
  for (const auto ended : c.ended) counts.add(result(cli::PortResult::Success), start + ended);
  EXPECT_EQ(counts.view(start + c.now).perHour, c.perHour);
}

// Three boards in 60 s give 3 x 60 = 180, and five in 30 min give 10. At 2 h the window starts at
// 1 h, so 70, 80 and 90 min count, but a board at exactly 1 h does not.
INSTANTIATE_TEST_SUITE_P(
    Rates, BoardRateTest,
    ::testing::Values(
        RateCase{"NothingBeforeAMinute", {10s, 20s, 30s}, 59s, "-"},
        RateCase{"FromTheFirstMinute", {10s, 20s, 30s}, 60s, "180"},
        RateCase{"ScaledWhileYoungerThanAnHour", {1min, 2min, 3min, 4min, 5min}, 30min, "10"},
        RateCase{"TheLastHourOnly", {10min, 20min, 70min, 80min, 90min}, 2h, "3"},
        RateCase{"ABoardExactlyAnHourOldNoLongerCounts", {1h, 90min}, 2h, "1"},
        RateCase{"None", {}, 3h, "0"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(BoardCountsTest, PassedFailedAndTotal) {
  const Clock::time_point start{};
  BoardCounts counts(start);
  for (const auto word : {cli::PortResult::Success, cli::PortResult::DeviceError,
                          cli::PortResult::Success, cli::PortResult::NoAnswer,
                          cli::PortResult::Interrupted, cli::PortResult::PortError}) {
    counts.add(result(word), start + 1s);
  }
  const CountsView view = counts.view(start + 2s);
  EXPECT_EQ(view.passed, 2);
  EXPECT_EQ(view.failed, 4) << "anything but success";
  EXPECT_EQ(view.total, 6);
}

}  // namespace
}  // namespace pyrelle::station_window
