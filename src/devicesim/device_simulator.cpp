#include "devicesim/device_simulator.h"

#include <stdexcept>

namespace pyrelle::sim {

struct DeviceSimulator::Impl {};

DeviceSimulator::DeviceSimulator(DeviceBehaviour behaviour) : behaviour_(std::move(behaviour)) {
  throw std::logic_error("DeviceSimulator: not available yet");
}
DeviceSimulator::~DeviceSimulator() = default;
std::string DeviceSimulator::linkAs(const std::string&, int) { return {}; }
void DeviceSimulator::onUploadEnded(std::function<void(const UploadReport&)>) {}
void DeviceSimulator::onRebootRequest(std::function<void()>) {}
void DeviceSimulator::start() {}
void DeviceSimulator::stop() {}
DeviceObservation DeviceSimulator::observation() const { return {}; }
std::vector<std::string> DeviceSimulator::records() const { return {}; }
std::string DeviceSimulator::rawReceived() const { return {}; }
std::string DeviceSimulator::rawSent() const { return {}; }
unsigned DeviceSimulator::completedUploads() const { return 0; }
bool DeviceSimulator::rebootRequestedLast() const { return false; }
std::vector<UploadReport> DeviceSimulator::uploads() const { return {}; }
std::vector<Turnaround> DeviceSimulator::turnarounds() const { return {}; }
void DeviceSimulator::clearObservation() {}
bool DeviceSimulator::waitForUploads(unsigned, std::chrono::milliseconds) const { return false; }
bool DeviceSimulator::waitForEndedUploads(unsigned, std::chrono::milliseconds) const { return false; }
bool DeviceSimulator::waitForRecords(std::size_t, std::chrono::milliseconds) const { return false; }
bool DeviceSimulator::waitForReboot(std::chrono::milliseconds) const { return false; }
bool DeviceSimulator::waitUntil(const std::function<bool(const DeviceObservation&)>&,
                                std::chrono::milliseconds) const {
  return false;
}
std::string successReport(unsigned) { return {}; }

}  // namespace pyrelle::sim
