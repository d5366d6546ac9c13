/*
 * Resets the shared observation and waits, under the same mutex, for it to meet a condition.
 */
#include "devicesim/device_observation.h"

namespace pyrelle::sim {

void ObservationLog::clear() {
  record([](DeviceObservation& o) {
    const bool hungUp = o.hungUp;
    const bool readingStopped = o.readingStopped;
    o = DeviceObservation{};
    o.hungUp = hungUp;
    o.readingStopped = readingStopped;
  });
}

bool ObservationLog::waitUntil(const std::function<bool(const DeviceObservation&)>& condition,
                               std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mutex_);
  // Checked before the first sleep, so a condition already met returns true at once.
  return changed_.wait_for(lock, timeout, [&] { return condition(observation_); });
}

}  // namespace pyrelle::sim
