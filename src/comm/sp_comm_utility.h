#pragma once
// The response reader: owns the serial connection of one upload and frames device replies.
// Public surface used by the upload worker; the implementation lives with the serial layer.

#include <cstdint>
#include <string>
#include <string_view>

#include "comm/comm_driver_client.h"
#include "comm/serial_driver.h"

namespace pyrelle {

class SPCommUtility : public CommDriverClient<SerialDriver> {
 public:
  // Opens the port and starts the driver's threads; throws QXSystemError on failure.
  explicit SPCommUtility(const CommSettings& settings);
  ~SPCommUtility() override;

  // Collection on (true) or off (false); empties the receive buffer either way.
  void clearReceive(bool collect);
  // One complete device reply within `timeoutMs` per wait for more bytes.
  // false with "TIMEOUT": nothing arrived in time; false otherwise: a byte broke the framing.
  bool readResponse(std::string& reply, std::uint32_t timeoutMs);
  // Writes the text's bytes with the 10000 ms write limit; true when all were written.
  bool sendText(std::string_view text);

  // Any thread: makes the current and every later readResponse return false ("TIMEOUT") and
  // every later or pending write fail at once. Used to end an upload that is abandoned.
  void abort();

  std::uint32_t onReceive(const std::uint8_t* data, std::uint32_t length,
                          std::uint32_t status) override;
  // ... private state chosen by the implementation
};

}  // namespace pyrelle
