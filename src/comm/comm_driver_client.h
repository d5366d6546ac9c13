#pragma once
// Owner of one driver: creates it over a CommSettings record with itself as the receiver of the
// deliveries, starts its threads, and stops and destroys it when it is destroyed.
//
// A delivery must never reach a part of the client that does not exist yet or any more. So the
// most-derived class starts the driver at the end of its constructor and stops it at the start
// of its destructor: a class derived from a client constructs its bases with DeferStart, calls
// startDriver() last in its constructor and stopDriver() first in its destructor. A client
// constructed without DeferStart starts at once (for clients that are not derived from).

#include <cstdint>
#include <memory>

#include "comm/comm_settings.h"
#include "comm/comm_status.h"

namespace pyrelle {

struct DeferStart {};

template <class Driver>
class CommDriverClient {
 public:
  static constexpr std::uint32_t kStopTimeoutMs = 2000;

  // Opens the port (the driver's constructor; QXSystemError on failure, with no thread started
  // and nothing left open) and starts the driver's threads.
  explicit CommDriverClient(const CommSettings& settings)
      : CommDriverClient(settings, DeferStart{}) {
    startDriver();
  }
  virtual ~CommDriverClient() { stopDriver(); }
  CommDriverClient(const CommDriverClient&) = delete;
  CommDriverClient& operator=(const CommDriverClient&) = delete;

  // Receive thread of the driver: one delivery (data valid only during the call). The
  // returned value is ignored. None starts once stopDriver() has begun.
  virtual std::uint32_t onReceive(const std::uint8_t* /*data*/, std::uint32_t /*length*/,
                                  CommStatus /*status*/) {
    return 0;
  }

  // The owned driver; the owner writes through driver->send(data, length, timeoutMs).
  // Null once stopDriver() has run.
  std::unique_ptr<Driver> driver;

 protected:
  CommDriverClient(const CommSettings& settings, DeferStart)
      : driver(std::make_unique<Driver>(settings, this)) {}

  void startDriver() { driver->startThreads(); }

  // Stops the driver's threads (so no delivery is running or can start), then destroys the
  // driver, which restores and closes the port. A driver whose thread did not end within the
  // limit is let go instead of destroyed: that thread still uses it. Idempotent.
  void stopDriver() noexcept {
    if (driver) {
      if (driver->stop(kStopTimeoutMs)) {
        driver.reset();
      } else {
        (void)driver.release();
      }
    }
  }
};

}  // namespace pyrelle
