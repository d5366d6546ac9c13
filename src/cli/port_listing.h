#pragma once
// pyrelle-upload --list-ports: the serial ports this machine has, without opening any.
// Linux (sysfs) in port_listing_linux.cpp; Windows (the registry, and Wine's COM links) in
// port_listing_win32.cpp.

#include <string>
#include <vector>

namespace pyrelle::cli {

// One line per port, without "\n": first the COM<n> links of the port folder and where they
// lead ("COM3 -> /dev/ttyUSB0"), then the kernel's serial devices with a UART or a USB device
// behind them ("/dev/ttyUSB0  usb 0403:6001  maker  product  serial ...  by-id ...").
// When PYRELLE_SYSROOT is set, /sys and /dev/serial/by-id are read below that folder instead
// (for tests); the device names printed stay /dev/<name>. On Windows: the system's COM ports
// and their devices ("COM3  \Device\Serial0"), then under Wine the COM links the registry
// does not show ("COM7  dosdevices\com7").
std::vector<std::string> listSerialPorts();

// The names of the ports listSerialPorts lists, in its order: "COM3" for a COM link of the
// port folder (a system COM port on Windows), "/dev/ttyUSB0" for a serial device.
std::vector<std::string> listedPortNames();

// The USB adapter behind a serial device, as far as the system tells.
struct UsbAdapter {
  std::string ids;      // "0403:6001"
  std::string maker;    // may be empty
  std::string product;  // may be empty
  std::string serial;   // the adapter's serial number; may be empty
};

// The adapter behind `device` (a device path, or a link to one such as a COM<n> link or a
// /dev/serial/by-id name); empty fields when it is not a USB device or the system does not say
// (always on Windows, where it would come from SetupAPI, not read yet).
UsbAdapter usbAdapterOf(const std::string& device);
// Its serial number alone; "" when there is none or it is not known.
std::string adapterSerial(const std::string& device);

// Windows only (port_listing_win32.cpp): under Wine, the prefix's dosdevices folder as a
// Windows path, whose comN links are COM ports that Wine's registry does not show when they
// were made after the prefix started; empty outside Wine. Reads the environment.
std::string wineDosDevicesFolder();

}  // namespace pyrelle::cli
