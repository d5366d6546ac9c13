#pragma once
// A driver client that records every delivery, for tests of the driver.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "comm/comm_driver_client.h"
#include "comm/serial_driver.h"

namespace pyrelle::test {

struct Delivery {
  std::string bytes;
  CommStatus status;
  bool operator==(const Delivery&) const = default;
};

class RecordingClient : public CommDriverClient<SerialDriver> {
 public:
  explicit RecordingClient(const CommSettings& settings)
      : CommDriverClient<SerialDriver>(settings, DeferStart{}) {
    startDriver();
  }
  ~RecordingClient() override { stopDriver(); }

  std::uint32_t onReceive(const std::uint8_t* data, std::uint32_t length,
                          CommStatus status) override {
    {
      std::lock_guard<std::mutex> guard(mutex_);
      deliveries_.push_back({std::string(data, data + length), status});
    }
    changed_.notify_all();
    return 0;
  }

  // Waits at most `limit` until `count` deliveries have arrived; false when they did not.
  bool waitFor(std::size_t count, std::chrono::milliseconds limit) {
    std::unique_lock<std::mutex> guard(mutex_);
    return changed_.wait_for(guard, limit, [&] { return deliveries_.size() >= count; });
  }

  std::vector<Delivery> deliveries() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return deliveries_;
  }

 private:
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Delivery> deliveries_;
};

}  // namespace pyrelle::test
