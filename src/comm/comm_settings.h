#pragma once
// Connection description: driver type, port, baud rate, line options, thread priorities.
// Plain data; the window owns one and changes it only while no upload runs. A driver takes a
// private copy when it opens the port.
//
// Driver types: 1 and 3 are serial ports (port and baud rate apply); 2, 6 and 7 take a port
// number only; 0 takes neither; below 0, 4, 5 and 8 and above are not valid types.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

namespace pyrelle {

// The line rate of the device's loader: what a connection description starts with and what
// every upload opens the port at.
inline constexpr std::int32_t kLoaderBaudRate = 9600;

class CommSettings {
 public:
  // The parity text holds at most this many characters (the fixed field it stands for).
  static constexpr std::size_t kMaxParityText = 1023;

  // Priorities 2; setDriverType(driverType) with its result ignored; then the port number is
  // stored whatever the type.
  void init(std::int32_t driverType, std::int32_t portNumber);
  // Resets port (0), baud rate (kLoaderBaudRate), flow control, flags and parity text, stores the type
  // (even an invalid one) and returns whether it is valid.
  bool setDriverType(std::int32_t type);
  // Stored for types 1, 2, 3, 6 and 7 (true); otherwise nothing changes (false).
  bool setPort(std::int32_t portNumber);
  // Stored for types 1 and 3 (true); otherwise nothing changes (false).
  bool setBaud(std::int32_t baudRate);

  std::int32_t getDriverType() const { return driverType; }
  std::int32_t getPort() const { return portNumber; }
  std::int32_t getBaud() const { return baudRate; }
  std::int32_t getFlowControl() const { return flowControl; }
  std::uint16_t getReaderPriority() const { return readerPriority; }
  std::uint16_t getWriterPriority() const { return writerPriority; }
  bool getTypeFlag() const { return typeFlag != 0; }
  bool getOptionFlag() const { return optionFlag != 0; }
  // The parity part of the configuration text; "parity=N" when none was set.
  std::string getParity() const;

  // Line options the window never changes; for other owners of a connection.
  // Flow control: 0 none, 1 XON/XOFF, 2 hardware (RTS/CTS); other values mean none.
  void setFlowControl(std::int32_t mode) { flowControl = mode; }
  // e.g. "parity=E"; longer texts are cut to kMaxParityText characters.
  void setParity(std::string_view text);

  // An explicit device path (/dev/ttyUSB0, \\.\COM12) that replaces the port resolver's
  // answer for portNumber. Empty means "resolve portNumber".
  void setDevicePath(std::string path) { devicePath = std::move(path); }
  const std::string& getDevicePath() const { return devicePath; }

 private:
  std::int32_t driverType = 0;
  std::int32_t portNumber = 0;
  std::int32_t baudRate = kLoaderBaudRate;
  std::int32_t flowControl = 0;
  std::uint8_t optionFlag = 0;
  std::uint8_t typeFlag = 0;
  std::string parityText;  // at most kMaxParityText characters
  std::uint16_t readerPriority = 2;
  std::uint16_t writerPriority = 2;
  std::string devicePath;
};

}  // namespace pyrelle
