// The platform-independent part of SerialDriver; the port itself is in serial_driver_<os>.cpp.
#include "comm/serial_driver.h"

#include <utility>

#include "comm/comm_driver_client.h"
#include "comm/line_config.h"
#include "comm/port_resolver.h"
#include "comm/qx_system_error.h"

namespace pyrelle {

namespace {

// The configuration text lived in a buffer of this size (terminating NUL included); a text
// that does not fit cannot be applied as written.
constexpr std::size_t kConfigTextBuffer = 50;

std::string portErrorText(const CommSettings& settings) {
  return "Port:" + std::to_string(settings.getPort()) +
         ", Baud:" + std::to_string(settings.getBaud());
}

}  // namespace

SerialDriver::SerialDriver(const CommSettings& given, Client* receiver)
    : CommDriver(given), client(receiver) {
  const std::string errorText = portErrorText(settings);

  const std::string configText = formatLineConfig(settings);
  std::optional<LineConfig> line;
  if (configText.size() < kConfigTextBuffer) {
    line = parseLineConfig(configText);
  }
  if (!line) {
    throw QXSystemError(errorText, "unusable line settings: " + configText,
                        SystemErrorReason::PortUnusable);
  }

  if (settings.getDriverType() != 1 && settings.getDriverType() != 3) {
    throw QXSystemError("Non-Serial Driver Specified.");
  }

  path = settings.getDevicePath().empty() ? resolvePortPath(settings.getPort())
                                          : settings.getDevicePath();
  openPort(*line, errorText);
}

SerialDriver::~SerialDriver() {
  // Normally the client has stopped the threads already; they must be gone before the
  // descriptors they wait on are closed. A thread still inside the system keeps the port.
  if (stop(Client::kStopTimeoutMs)) {
    port.reset();
  } else {
    (void)port.release();
  }
}

void SerialDriver::deliver(CommStatus status) {
  // A thread that comes back from the system after stop() gave up on it reaches no client.
  if (client && !stopRequested) {
    client->onReceive(readBuffer, bytesBuffered, status);
  }
}

std::uint32_t SerialDriver::transmitLoop() {
  while (!stopRequested) {
    writeRequested.wait();
    if (stopRequested) {
      break;
    }
    WriteRequest* request = std::exchange(currentRequest, nullptr);
    if (!request) {
      continue;
    }
    request->result = performWrite(*request);
    writeCompleted.signal();
  }
  return 0;
}

}  // namespace pyrelle
