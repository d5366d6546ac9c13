// Ports handed over as done by a station that another replaces (the window's, when its image
// changes): found at the first look they wait for unplug or re-arm; found later, they are armed.

#include <thread>

#include "station/port_machine.h"
#include "station_fixture.h"

namespace pyrelle::test {
namespace {

using station::Clock;
using station::PortMachine;
using station::PortPhase;
using station::PortRules;

TEST(DonePortMachineTest, APortThatIsDoneWaitsForUnplugOrRearmAndRearmsAfterItsTime) {
  const Clock::time_point t0{};
  PortMachine machine(PortRules{1, std::chrono::seconds(1), std::chrono::seconds(20)});
  machine.appearedDone(t0);
  EXPECT_TRUE(machine.present());
  EXPECT_EQ(machine.phase(), PortPhase::Finished);
  EXPECT_FALSE(machine.due(t0 + std::chrono::hours(1)));
  EXPECT_FALSE(machine.rearmDue(t0 + std::chrono::seconds(19)));
  EXPECT_TRUE(machine.rearmDue(t0 + std::chrono::seconds(20)));
  EXPECT_TRUE(machine.rearm(t0 + std::chrono::seconds(20)));
  EXPECT_TRUE(machine.due(t0 + std::chrono::seconds(20)));

  // Unplugged and back: a new board, armed as usual.
  PortMachine other(PortRules{1, std::chrono::seconds(1), std::nullopt});
  other.appearedDone(t0);
  other.vanished();
  other.appeared(t0);
  EXPECT_TRUE(other.due(t0));
}

TEST_F(StationTest, PortsHandedOverAsDoneAreNotFlashedAgainUntilRearmed) {
  sim::DeviceSimulator& done = plug(1);
  sim::DeviceSimulator& fresh = plug(2);
  engine_ = std::make_unique<station::StationEngine>(
      station::StationSetup{.plan = plan(),
                            .image = {},
                            .ports = {pattern("COM*")},
                            .rearmAfterSeconds = {},
                            .maxBoards = 0,
                            .stationName = {},
                            .store = &store_},
      observer_);
  engine_->handOverDone({"COM1", "COM3"});
  engine_->start();
  ASSERT_TRUE(observer_.waitForBoards(1));
  ASSERT_TRUE(observer_.waitForPhase("COM1", PortPhase::Finished));
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(done.observation().programRequests, 0U);
  EXPECT_EQ(fresh.uploads().size(), 1U);

  // COM3 was not there at the first look: plugged in now, it has a new board.
  sim::DeviceSimulator& later = plug(3);
  ASSERT_TRUE(observer_.waitForBoards(2));
  EXPECT_TRUE(later.waitForUploads(1, 5s));  // counted once its report is out
  EXPECT_EQ(later.uploads().size(), 1U);

  std::size_t com1 = 0;
  for (const station::PortStatus& port : engine_->ports()) {
    if (port.name == "COM1") com1 = port.id;
  }
  EXPECT_TRUE(engine_->rearm(com1));
  ASSERT_TRUE(observer_.waitForBoards(3));
  EXPECT_EQ(done.uploads().size(), 1U);
}

}  // namespace
}  // namespace pyrelle::test
