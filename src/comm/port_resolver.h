#pragma once
#include <string>

namespace pyrelle {

// The window lists COM1 to COM512; the uploader and the simulator take the same numbers.
constexpr int kPortCount = 512;

// Device path of COM<portNumber>.
// On Windows: "\\.\COM<n>".
// On Linux:
//   $PYRELLE_PORT_DIR/COM<n> when that variable is set (and not empty);
//   else $XDG_CONFIG_HOME/QX Technologies/ports/COM<n> (~/.config when unset) if that entry
//   exists, even as a link whose target is missing (an unplugged adapter must not fall back to
//   a different port);
//   else /dev/ttyS<n-1>.
// Reads the environment: call it on one thread at a time with respect to setenv.
std::string resolvePortPath(int portNumber);

// The folder of COM<n> links that resolvePortPath consults first: $PYRELLE_PORT_DIR when set
// (and not empty), else $XDG_CONFIG_HOME/QX Technologies/ports (~/.config when unset).
// Reads the environment like resolvePortPath.
std::string portLinkFolder();

}  // namespace pyrelle
