/*
 * Ties the pty line, the protocol and the observation log into one object and runs the protocol on
 * a thread of its own. Bytes crossing the line reach the log through two taps, and the protocol
 * adds what it makes of them; accessors and waits on other threads go through the log's mutex
 * alone. start() and stop() may alternate, and the log and the protocol's state live on between
 * runs.
 */
#include "devicesim/device_simulator.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>

#include "devicesim/device_protocol.h"
#include "devicesim/pty_line.h"

namespace pyrelle::sim {

// Member order matters: line and protocol keep references to members declared above them, so those
// must be built first and destroyed last.
class DeviceSimulator::Impl {
 public:
  explicit Impl(DeviceBehaviour b)
      : behaviour(std::move(b)),
        line(behaviour.instant, behaviour.baudRate, taps(log)),
        protocol(behaviour, line, log) {}

  const DeviceBehaviour behaviour;
  ObservationLog log;
  PtyLine line;
  DeviceProtocol protocol;
  std::thread thread;
  std::vector<std::string> links;

 private:
  static LineTaps taps(ObservationLog& log) {
    return {[&log](std::string_view bytes) {
              // Uses record rather than recordQuietly, so a wait on the raw bytes wakes as they
              // arrive.
              log.record([&](DeviceObservation& o) { o.received.append(bytes); });
            },
            [&log](std::string_view bytes) {
              log.record([&](DeviceObservation& o) { o.sent.append(bytes); });
            }};
  }
};

DeviceSimulator::DeviceSimulator(DeviceBehaviour behaviour)
    : impl_(std::make_unique<Impl>(std::move(behaviour))) {}

DeviceSimulator::~DeviceSimulator() {
  // The thread uses impl_ through a bare pointer and must be joined before the members go;
  // destroying a joinable std::thread would end the program.
  stop();
  for (const auto& link : impl_->links) ::unlink(link.c_str());
}

const DeviceBehaviour& DeviceSimulator::behaviour() const { return impl_->behaviour; }

const std::string& DeviceSimulator::devicePath() const { return impl_->line.path(); }

std::string DeviceSimulator::linkAs(const std::string& portDir, int comNumber) {
  const std::string link = portDir + "/COM" + std::to_string(comNumber);
  struct stat st{};
  // lstat looks at the link itself, so a link whose target is gone is replaced too. An ordinary
  // file of that name is left alone, and symlink then fails with EEXIST.
  if (::lstat(link.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) ::unlink(link.c_str());
  if (::symlink(devicePath().c_str(), link.c_str()) != 0)
    throw std::system_error(errno, std::generic_category(), "symlink " + link);
  // Noted only once made, so the destructor does not try to remove a name this call failed to
  // create.
  impl_->links.push_back(link);
  return link;
}

void DeviceSimulator::onUploadEnded(std::function<void(const UploadReport&)> handler) {
  impl_->protocol.uploadEnded = std::move(handler);
}

void DeviceSimulator::onRebootRequest(std::function<void()> handler) {
  impl_->protocol.rebootRequest = std::move(handler);
}

void DeviceSimulator::start() {
  // A second start() without a stop() between them does nothing.
  if (impl_->thread.joinable()) return;
  // Forget an earlier stop(), so a stopped simulator can serve again.
  impl_->line.clearStop();
  impl_->thread = std::thread([impl = impl_.get()] { impl->protocol.serve(); });
}

void DeviceSimulator::stop() {
  if (!impl_->thread.joinable()) return;
  impl_->line.requestStop();
  // Joining leaves the thread not joinable, which makes a repeated stop() return early and lets
  // start() run again.
  impl_->thread.join();
}

DeviceObservation DeviceSimulator::observation() const {
  return impl_->log.read([](const DeviceObservation& o) { return o; });
}

std::vector<std::string> DeviceSimulator::records() const {
  return impl_->log.read([](const DeviceObservation& o) { return o.records; });
}

std::string DeviceSimulator::rawReceived() const {
  return impl_->log.read([](const DeviceObservation& o) { return o.received; });
}

std::string DeviceSimulator::rawSent() const {
  return impl_->log.read([](const DeviceObservation& o) { return o.sent; });
}

unsigned DeviceSimulator::completedUploads() const {
  return impl_->log.read([](const DeviceObservation& o) { return o.completedUploads; });
}

bool DeviceSimulator::rebootRequestedLast() const {
  return impl_->log.read([](const DeviceObservation& o) { return o.rebootLast; });
}

std::vector<UploadReport> DeviceSimulator::uploads() const {
  return impl_->log.read([](const DeviceObservation& o) { return o.uploads; });
}

std::vector<Turnaround> DeviceSimulator::turnarounds() const {
  return impl_->log.read([](const DeviceObservation& o) { return o.turnarounds; });
}

void DeviceSimulator::clearObservation() { impl_->log.clear(); }

bool DeviceSimulator::waitUntil(const std::function<bool(const DeviceObservation&)>& condition,
                                std::chrono::milliseconds timeout) const {
  return impl_->log.waitUntil(condition, timeout);
}

bool DeviceSimulator::waitForUploads(unsigned completed, std::chrono::milliseconds timeout) const {
  // At least, not exactly: the count may pass the target before the waiter gets the lock. It
  // starts from 0 again after clearObservation().
  return waitUntil([&](const DeviceObservation& o) { return o.completedUploads >= completed; },
                   timeout);
}

bool DeviceSimulator::waitForEndedUploads(unsigned ended, std::chrono::milliseconds timeout) const {
  // Counts uploads of every outcome, failed and abandoned ones included.
  return waitUntil([&](const DeviceObservation& o) { return o.uploads.size() >= ended; },
                   timeout);
}

bool DeviceSimulator::waitForRecords(std::size_t count, std::chrono::milliseconds timeout) const {
  // Resent copies count: three records with one resent once satisfy a count of 4.
  return waitUntil([&](const DeviceObservation& o) { return o.records.size() >= count; },
                   timeout);
}

bool DeviceSimulator::waitForReboot(std::chrono::milliseconds timeout) const {
  // Holds only while the "b" is the last byte handled, since the next one clears the flag.
  return waitUntil([](const DeviceObservation& o) { return o.rebootLast; }, timeout);
}

}  // namespace pyrelle::sim
