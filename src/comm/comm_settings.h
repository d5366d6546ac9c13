#pragma once
// Connection description: driver type, port, baud rate, line options, thread priorities.

#include <cstdint>
#include <string>

namespace pyrelle {

class CommSettings {
 public:
  void init(std::int32_t driverType, std::int32_t portNumber);
  bool setDriverType(std::int32_t type);
  bool setPort(std::int32_t portNumber);
  bool setBaud(std::int32_t baudRate);

  std::int32_t getDriverType() const { return driverType; }
  std::int32_t getPort() const { return portNumber; }
  std::int32_t getBaud() const { return baudRate; }
  std::int32_t getFlowControl() const { return flowControl; }
  std::uint16_t getReaderPriority() const { return readerPriority; }
  std::uint16_t getWriterPriority() const { return writerPriority; }
  bool getTypeFlag() const { return typeFlag != 0; }
  // The parity part of the configuration text; "parity=N" when none was set.
  std::string getParity() const;

  // Linux: an explicit device path (e.g. /dev/ttyUSB0) that replaces the port resolver's
  // answer for portNumber. Empty means "resolve portNumber".
  void setDevicePath(std::string path) { devicePath = std::move(path); }
  const std::string& getDevicePath() const { return devicePath; }

 private:
  std::int32_t driverType = 0;
  std::int32_t portNumber = 0;
  std::int32_t baudRate = 9600;
  std::int32_t flowControl = 0;
  std::uint8_t optionFlag = 0;
  std::uint8_t typeFlag = 0;
  std::string parityText;  // at most 1023 characters, as the fixed buffer it stands for
  std::uint16_t readerPriority = 2;
  std::uint16_t writerPriority = 2;
  std::string devicePath;
};

}  // namespace pyrelle
