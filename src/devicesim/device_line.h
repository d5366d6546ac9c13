#pragma once
// The device's end of the serial line, as the device's protocol uses it: bytes from the host
// with the times they crossed the line, bytes to the host at the line's pace.

#include <chrono>
#include <string>

#include "devicesim/device_behaviour.h"

namespace pyrelle::sim {

struct InByte {
  char c;
  Clock::time_point readAt;  // when it was read from the line
  Clock::time_point dueAt;   // when it has crossed the simulated line
};

// Thrown out of any wait of the line once it was asked to stop.
struct LineStopped {};

// Thrown when the line is gone: the host's side broke, or the device hung up.
struct LineGone {};

class DeviceLine {
 public:
  virtual ~DeviceLine() = default;

  // The next byte from the host; waits as long as it takes.
  virtual InByte nextByte() = 0;
  // Waits until `when`, still taking in what arrives.
  virtual void sleepUntil(Clock::time_point when) = 0;
  // Sends `bytes` at the line's pace, and one per `interval` when that is set. Returns when
  // the last byte was written.
  virtual Clock::time_point send(const std::string& bytes, std::chrono::milliseconds interval) = 0;

  // Closes the line: the host sees a hang-up. Throws LineGone.
  [[noreturn]] virtual void hangUp() = 0;
  // Leaves the host's bytes unread from now on, and drops those not taken yet.
  virtual void stopReading() = 0;
  // Serves nothing more; returns only by LineStopped.
  [[noreturn]] virtual void idle() = 0;

  // The line rate the host's side has set, in baud; 0 when the line cannot tell.
  virtual unsigned hostLineRate() const { return 0; }
};

}  // namespace pyrelle::sim
