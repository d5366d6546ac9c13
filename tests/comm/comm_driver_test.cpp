// The driver base's threads: stopping is bounded even when a thread does not end (one stuck
// inside the system, say in a port driver that never completes a cancel), and the owner then
// keeps the driver for that thread instead of destroying it under it.

#include "comm/comm_driver.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <future>
#include <memory>
#include <mutex>

#include "comm/comm_driver_client.h"

namespace pyrelle {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// What the stuck thread and the test share; outlives the driver.
struct Gate {
  std::mutex mutex;
  std::condition_variable changed;
  bool released = false;
  bool ended = false;
  bool driverDestroyed = false;
  bool usedAfterDestruction = false;

  void release() {
    std::lock_guard lock(mutex);
    released = true;
    changed.notify_all();
  }
  bool waitEnded(std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, limit, [this] { return ended; });
  }
};

// Its receive thread ignores every wake-up until the test releases it, then still looks at
// the driver, as a thread coming back from the system would.
class StuckDriver : public CommDriver {
 public:
  StuckDriver(const CommSettings& settings, CommDriverClient<StuckDriver>* /*client*/)
      : CommDriver(settings) {}
  ~StuckDriver() override {
    stop(100);
    std::lock_guard lock(gate->mutex);
    gate->driverDestroyed = true;
  }

  std::shared_ptr<Gate> gate = std::make_shared<Gate>();

 protected:
  std::uint32_t receiveLoop() override {
    const std::shared_ptr<Gate> shared = gate;
    std::unique_lock lock(shared->mutex);
    shared->changed.wait(lock, [&] { return shared->released; });
    shared->usedAfterDestruction = shared->driverDestroyed;
    if (!shared->driverDestroyed) (void)stopRequested.load();
    shared->ended = true;
    shared->changed.notify_all();
    return 0;
  }
  std::uint32_t transmitLoop() override {
    while (!stopRequested) writeRequested.wait();
    return 0;
  }
  void wakeTransmitter() override { writeRequested.signal(); }
};

class StuckClient : public CommDriverClient<StuckDriver> {
 public:
  StuckClient() : CommDriverClient<StuckDriver>(CommSettings{}) {}
};

// Runs `stopping` and returns how long it took; one still running after `limit` has waited
// for the stuck thread without a bound: the thread is released so that the test ends.
Clock::duration timedStop(const std::function<void()>& stopping, Gate& gate,
                          std::chrono::seconds limit) {
  const auto start = Clock::now();
  auto done = std::async(std::launch::async, stopping);
  if (done.wait_for(limit) != std::future_status::ready) {
    ADD_FAILURE() << "stopping waited for a thread that does not end";
    gate.release();
  }
  done.get();
  return Clock::now() - start;
}

TEST(CommDriver, StopGivesUpOnAThreadThatDoesNotEndWithinItsLimit) {
  auto driver = std::make_unique<StuckDriver>(CommSettings{}, nullptr);
  const std::shared_ptr<Gate> gate = driver->gate;
  driver->startThreads();

  bool stopped = true;
  const auto took = timedStop([&] { stopped = driver->stop(200); }, *gate, 3s);
  EXPECT_FALSE(stopped);
  EXPECT_GE(took, 190ms);
  EXPECT_LT(took, 2s);
  EXPECT_FALSE(driver->stop(200)) << "a later stop forgot the thread left running";

  gate->release();
  ASSERT_TRUE(gate->waitEnded(5s));
  EXPECT_FALSE(gate->usedAfterDestruction);
  driver.reset();
}

TEST(CommDriver, AClientKeepsADriverWhoseThreadStillRuns) {
  auto client = std::make_unique<StuckClient>();
  StuckDriver* const driver = client->driver.get();
  const std::shared_ptr<Gate> gate = driver->gate;

  // Stops the driver with the client's limit, 2 s.
  const auto took = timedStop([&] { client.reset(); }, *gate, 6s);
  EXPECT_GE(took, 1900ms);
  EXPECT_LT(took, 6s);

  gate->release();
  ASSERT_TRUE(gate->waitEnded(5s));
  EXPECT_FALSE(gate->usedAfterDestruction) << "the driver was destroyed under its thread";
  delete driver;  // the client let it go
}

}  // namespace
}  // namespace pyrelle
