#pragma once
// Communication driver for a serial port (a terminal device): opens and configures the port
// from a CommSettings record, delivers every received byte on its own receive thread, performs
// writes with a time limit on its own transmit thread, and puts the port's previous
// configuration back when it is destroyed.
//
// Deliveries: DataReceived with one byte, in arrival order. ReceiveError (no byte) when the port
// fails (the device is unplugged or hangs up): it is the last delivery, as the receive thread
// reads no more from then on.

#include <cstdint>
#include <memory>
#include <string>

#include "comm/comm_driver.h"
#include "comm/comm_settings.h"
#include "comm/comm_status.h"
#include "comm/line_config.h"

namespace pyrelle {

template <class Driver>
class CommDriverClient;

class SerialDriver : public CommDriver {
 public:
  using Client = CommDriverClient<SerialDriver>;

  // Opens the port named by settings.getDevicePath(), or by resolvePortPath(getPort()) when
  // that is empty, exclusively, at the settings' baud rate, 8 data bits, no parity, 1 stop bit,
  // raw, DTR and RTS asserted, with the settings' flow control. Raises QXSystemError:
  // "Non-Serial Driver Specified." for a driver type other than 1 or 3 (before any port is
  // touched); "Port:<n>, Baud:<rate>" when the line settings cannot be applied or the port
  // cannot be opened (missing, held elsewhere, not a terminal), with the system's reason in
  // detail(). The threads are not running yet. client receives the deliveries (not owned;
  // may be null).
  SerialDriver(const CommSettings& settings, Client* client);
  // Stops the threads if still running, waits for bytes already written to leave the line (at
  // most their line time and a little more: a reboot request written just before closing must
  // not go out at the restored settings), discards what could not leave by then, restores the
  // port's previous configuration and closes it. Must not run after stop() returned false
  // (a thread still uses the driver).
  ~SerialDriver() override;

  // The device path that was opened.
  const std::string& portPath() const { return path; }

 protected:
  std::uint32_t receiveLoop() override;
  std::uint32_t transmitLoop() override;
  void wakeReceiver() override;
  void wakeTransmitter() override;
  void interruptWrite() override;

 private:
  struct Port;  // platform part: descriptors and the saved configuration
  struct PortCloser {
    void operator()(Port* port) const noexcept;
  };

  void openPort(const LineConfig& line, const std::string& errorText);
  CommStatus performWrite(const WriteRequest& request);
  void deliver(CommStatus status);

  Client* client;
  std::uint32_t deliveryThreshold = 1;  // bytes that make one delivery
  std::uint32_t bytesBuffered = 0;
  std::uint8_t readBuffer[4] = {};
  std::string path;
  std::unique_ptr<Port, PortCloser> port;
};

}  // namespace pyrelle
