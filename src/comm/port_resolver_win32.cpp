#include <string>

#include "comm/port_resolver.h"

namespace pyrelle {

// The system's own device path, which also reaches COM10 and above.
std::string resolvePortPath(int portNumber) { return "\\\\.\\COM" + std::to_string(portNumber); }

}  // namespace pyrelle
