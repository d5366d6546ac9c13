#pragma once

#include <string>

#include "cli/port_listing.h"

namespace pyrelle::cli {

// What the adapter is, as far as the system told: "FTDI FT232R, serial A5"; "" when nothing.
std::string adapterText(const UsbAdapter& adapter);

}  // namespace pyrelle::cli
