#include "comm/comm_settings.h"

namespace pyrelle {

namespace {

struct TypeRules {
  bool valid;
  bool takesPort;
  bool takesBaud;
};

TypeRules rulesFor(std::int32_t type) {
  switch (type) {
    case 0:
      return {true, false, false};
    case 1:
    case 3:
      return {true, true, true};
    case 2:
    case 6:
    case 7:
      return {true, true, false};
    default:
      return {false, false, false};
  }
}

}  // namespace

void CommSettings::init(std::int32_t type, std::int32_t port) {
  readerPriority = 2;
  writerPriority = 2;
  setDriverType(type);
  portNumber = port;
}

bool CommSettings::setDriverType(std::int32_t type) {
  portNumber = 0;
  baudRate = kLoaderBaudRate;
  flowControl = 0;
  optionFlag = 0;
  typeFlag = 0;
  parityText.clear();
  driverType = type;
  if (type == 2) {
    typeFlag = 1;
  }
  return rulesFor(type).valid;
}

bool CommSettings::setPort(std::int32_t port) {
  if (!rulesFor(driverType).takesPort) {
    return false;
  }
  portNumber = port;
  return true;
}

bool CommSettings::setBaud(std::int32_t rate) {
  if (!rulesFor(driverType).takesBaud) {
    return false;
  }
  baudRate = rate;
  return true;
}

std::string CommSettings::getParity() const {
  return parityText.empty() ? std::string("parity=N") : parityText;
}

void CommSettings::setParity(std::string_view text) {
  parityText.assign(text.substr(0, kMaxParityText));
}

}  // namespace pyrelle
