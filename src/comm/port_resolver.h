#pragma once
#include <string>

namespace pyrelle {

// Device path of COM<portNumber>:
//   $PYRELLE_PORT_DIR/COM<n> when that variable is set;
//   else $XDG_CONFIG_HOME/QX Technologies/ports/COM<n> (~/.config when unset) if it exists;
//   else /dev/ttyS<n-1>.
std::string resolvePortPath(int portNumber);

}  // namespace pyrelle
