#pragma once
// The simulated device's line: the master side of a pseudo-terminal whose slave the host
// opens. Bytes cross it at the configured baud rate (10 bits each) unless it is instant.
//
// Thread rules: the constructor, path and the destructor on the owner's thread; the DeviceLine
// operations on the one thread that serves the line; requestStop and clearStop on the owner's
// thread, the latter only while nobody serves the line.

#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "devicesim/device_line.h"
#include "devicesim/line_pacer.h"

namespace pyrelle::sim {

struct LineTaps {
  std::function<void(std::string_view)> received;  // bytes as they are read from the host
  std::function<void(std::string_view)> sent;      // bytes as they are written to the host
};

class PtyLine final : public DeviceLine {
 public:
  // Creates the pty (slave raw, at baudRate) and keeps a descriptor of the slave open so the
  // master never sees a hang-up between uploads. Throws std::system_error.
  PtyLine(bool instant, unsigned baudRate, LineTaps taps);
  ~PtyLine() override;
  PtyLine(const PtyLine&) = delete;
  PtyLine& operator=(const PtyLine&) = delete;

  // The slave's path, e.g. /dev/pts/7.
  const std::string& path() const { return path_; }

  // Ends every wait of the line with LineStopped, now and until clearStop.
  void requestStop();
  void clearStop();

  InByte nextByte() override;
  void sleepUntil(Clock::time_point when) override;
  Clock::time_point send(const std::string& bytes, std::chrono::milliseconds interval) override;
  [[noreturn]] void hangUp() override;
  void stopReading() override;
  [[noreturn]] void idle() override;
  unsigned hostLineRate() const override;

 private:
  void readAvailable();
  // Waits until input arrives, the master is writable (when asked), or `until`; reads any
  // input. Returns true when the master is writable.
  bool pump(std::optional<Clock::time_point> until, bool wantWrite = false);
  void writeAll(const char* data, std::size_t size);
  void closeAll();

  const bool instant_;
  const LineTaps taps_;
  std::string path_;
  int master_ = -1;
  int slave_ = -1;  // our own descriptor, so the master never sees the last slave close
  int wake_ = -1;
  bool draining_ = true;
  LinePacer rxPacer_;
  LinePacer txPacer_;
  std::deque<InByte> inbox_;
};

}  // namespace pyrelle::sim
