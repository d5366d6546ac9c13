#pragma once
// pyrelle-upload --list-ports: the serial ports this machine has, without opening any.
// Linux (sysfs) in port_listing_linux.cpp, Windows (the registry) in port_listing_win32.cpp.

#include <string>
#include <vector>

namespace pyrelle::cli {

// One line per port, without "\n": first the COM<n> links of the port folder and where they
// lead ("COM3 -> /dev/ttyUSB0"), then the kernel's serial devices with a UART or a USB device
// behind them ("/dev/ttyUSB0  usb 0403:6001  maker  product  serial ...  by-id ...").
// When PYRELLE_SYSROOT is set, /sys and /dev/serial/by-id are read below that folder instead
// (for tests); the device names printed stay /dev/<name>.
std::vector<std::string> listSerialPorts();

// The serial number of the USB adapter behind `device` (a device path, or a link to one such as
// a COM<n> link or a /dev/serial/by-id name); "" when there is none or it is not known.
std::string adapterSerial(const std::string& device);

}  // namespace pyrelle::cli
