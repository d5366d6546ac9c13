#pragma once
// A simulated target device on a pseudo-terminal, for tests, benchmarks and the demo.
//
// The simulator owns a pty pair. The host (the uploader) opens the slave side by its path (or
// through a COM<n> link made by linkAs); the simulator serves the master side on its own thread:
// it waits for "~pgm!", answers it, takes records framed by their S-record byte count (records
// arrive without line ends), checks each one's count and checksum and answers READY_TX ("n"),
// a resend request, warnings, comments, errors or the success report as its DeviceBehaviour says.
// After a success report a "b" is the reboot request. It then waits for the next "~pgm!", so one
// simulator serves any number of uploads.
//
// Record numbers are 1-based and count records received for the first time in one upload:
// the header is record 1; a record resent on the device's own request keeps its number.
//
// Inside, PtyLine (pty_line.h) carries the bytes over the pty at the line's pace and
// DeviceProtocol (device_protocol.h) plays the DeviceBehaviour over that line.
//
// Thread rules: construct, linkAs, start, stop and destroy on one thread; the observation
// accessors and the waits may be called from any thread at any time.

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "devicesim/device_behaviour.h"
#include "devicesim/device_observation.h"

namespace pyrelle::sim {

class DeviceSimulator {
 public:
  // Creates the pty (slave raw, at the behaviour's baud rate) and keeps a descriptor of the
  // slave open so the master never sees a hang-up between uploads. Throws std::system_error.
  explicit DeviceSimulator(DeviceBehaviour behaviour = {});
  // stop(), then closes the pty and removes the links made by linkAs.
  ~DeviceSimulator();
  DeviceSimulator(const DeviceSimulator&) = delete;
  DeviceSimulator& operator=(const DeviceSimulator&) = delete;

  const DeviceBehaviour& behaviour() const;

  // The slave's path, e.g. /dev/pts/7.
  const std::string& devicePath() const;

  // Makes the link portDir/COM<comNumber> -> devicePath() (replacing an older link of that
  // name) and returns its path; with PYRELLE_PORT_DIR=portDir the uploader's COM<comNumber>
  // leads here. The destructor removes it. Throws std::system_error.
  std::string linkAs(const std::string& portDir, int comNumber);

  // Called on the simulator's thread: when an upload ends, and when a reboot request arrives.
  // Set them before start(); they must not call stop() or destroy the simulator.
  void onUploadEnded(std::function<void(const UploadReport&)> handler);
  void onRebootRequest(std::function<void()> handler);

  // Serves uploads on the simulator's own thread until stop(). It may be started again after
  // stop(); it then waits for the next "~pgm!". Throws std::system_error.
  void start();
  // Wakes the thread and joins it; returns within a short bounded time. Idempotent.
  void stop();

  // Observation, thread-safe; each returns a copy.
  DeviceObservation observation() const;
  std::vector<std::string> records() const;
  std::string rawReceived() const;
  std::string rawSent() const;
  unsigned completedUploads() const;
  bool rebootRequestedLast() const;
  std::vector<UploadReport> uploads() const;
  std::vector<Turnaround> turnarounds() const;
  // Forgets everything observed so far (e.g. between benchmark runs); counters restart at 0.
  void clearObservation();

  // Bounded waits; true when the condition held before the time-out.
  bool waitForUploads(unsigned completed, std::chrono::milliseconds timeout) const;
  bool waitForEndedUploads(unsigned ended, std::chrono::milliseconds timeout) const;
  bool waitForRecords(std::size_t count, std::chrono::milliseconds timeout) const;
  bool waitForReboot(std::chrono::milliseconds timeout) const;
  // `condition` runs under the simulator's lock: keep it short, call nothing of the simulator.
  bool waitUntil(const std::function<bool(const DeviceObservation&)>& condition,
                 std::chrono::milliseconds timeout) const;

 private:
  class Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace pyrelle::sim
