#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string_view>

#include "cli/port_listing.h"
#include "comm/port_resolver.h"

namespace pyrelle::cli {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kKernelPrefixes[] = {"ttyS", "ttyUSB", "ttyACM"};

// The first line of a sysfs attribute, or nothing.
std::optional<std::string> attribute(const fs::path& path) {
  std::ifstream file(path);
  std::string line;
  if (!file || !std::getline(file, line)) return std::nullopt;
  return line;
}

// For sorting "ttyUSB10" after "ttyUSB2" and "COM10" after "COM9": prefix, then number.
std::pair<std::string, unsigned long> nameKey(const std::string& name) {
  std::size_t digits = name.size();
  while (digits > 0 && name[digits - 1] >= '0' && name[digits - 1] <= '9') --digits;
  const std::string number = name.substr(digits);
  return {name.substr(0, digits), number.empty() ? 0 : std::stoul(number)};
}

std::vector<std::string> sortedNames(const fs::path& folder) {
  std::vector<std::string> names;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(folder, error)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end(),
            [](const std::string& a, const std::string& b) { return nameKey(a) < nameKey(b); });
  return names;
}

// The port folder's COM<n> links: name and where each leads (the link's own path when it
// cannot be read).
std::vector<std::pair<std::string, std::string>> comLinks() {
  std::vector<std::pair<std::string, std::string>> links;
  const fs::path folder = portLinkFolder();
  for (const std::string& name : sortedNames(folder)) {
    const auto [prefix, number] = nameKey(name);
    if (prefix != "COM" || number == 0) continue;
    std::error_code error;
    const fs::path target = fs::read_symlink(folder / name, error);
    links.emplace_back(name, error ? (folder / name).string() : target.string());
  }
  return links;
}

fs::path sysRoot() {
  const char* sysroot = std::getenv("PYRELLE_SYSROOT");
  return sysroot != nullptr && *sysroot != '\0' ? fs::path(sysroot) : fs::path("/");
}

// The USB device above a tty's device folder: the first ancestor with a vendor ID; nothing
// when there is none.
std::optional<fs::path> usbFolder(const fs::path& device) {
  std::error_code error;
  fs::path folder = fs::canonical(device, error);
  if (error) return std::nullopt;
  for (; folder.has_relative_path(); folder = folder.parent_path()) {
    if (attribute(folder / "idVendor")) return folder;
  }
  return std::nullopt;
}

// "usb 0403:6001  maker  product  serial ..."; "" when the device folder cannot be read.
std::string usbDescription(const fs::path& device) {
  std::error_code error;
  if (const fs::path real = fs::canonical(device, error); error) return {};
  const std::optional<fs::path> usb = usbFolder(device);
  if (!usb) return "usb";
  std::string text = "usb " + attribute(*usb / "idVendor").value_or("????") + ":" +
                     attribute(*usb / "idProduct").value_or("????");
  for (const char* name : {"manufacturer", "product"}) {
    if (auto value = attribute(*usb / name)) text += "  " + *value;
  }
  if (auto serial = attribute(*usb / "serial")) text += "  serial " + *serial;
  return text;
}

std::vector<std::string> byIdNames(const fs::path& byIdFolder, const std::string& device) {
  std::vector<std::string> names;
  for (const std::string& name : sortedNames(byIdFolder)) {
    std::error_code error;
    const fs::path target = fs::read_symlink(byIdFolder / name, error);
    if (!error && target.filename() == device) names.push_back(name);
  }
  return names;
}

std::optional<std::string> kernelDeviceLine(const fs::path& root, const std::string& name) {
  const fs::path entry = root / "sys/class/tty" / name;
  const fs::path device = entry / "device";
  std::error_code error;
  if (!fs::exists(device, error)) return std::nullopt;  // virtual: nothing behind it
  std::string line = "/dev/" + name + "  ";
  if (name.starts_with("ttyS")) {
    // The kernel makes ttyS0 to ttyS31 whether or not a UART is there; type 0 means none.
    const std::optional<std::string> type = attribute(entry / "type");
    if (!type || *type == "0") return std::nullopt;
    line += "uart";
  } else {
    line += usbDescription(device);
  }
  for (const std::string& id : byIdNames(root / "dev/serial/by-id", name)) {
    line += "  by-id /dev/serial/by-id/" + id;
  }
  return line;
}

// The kernel's serial devices that listSerialPorts shows: name ("ttyUSB0") and line.
std::vector<std::pair<std::string, std::string>> kernelDevices(const fs::path& root) {
  std::vector<std::pair<std::string, std::string>> devices;
  const std::vector<std::string> names = sortedNames(root / "sys/class/tty");
  for (const std::string_view prefix : kKernelPrefixes) {
    for (const std::string& name : names) {
      if (nameKey(name).first != prefix || name.size() == prefix.size()) continue;
      if (auto line = kernelDeviceLine(root, name)) devices.emplace_back(name, std::move(*line));
    }
  }
  return devices;
}

}  // namespace

std::vector<std::string> listSerialPorts() {
  std::vector<std::string> lines;
  for (const auto& [name, target] : comLinks()) lines.push_back(name + " -> " + target);
  for (auto& [name, line] : kernelDevices(sysRoot())) lines.push_back(std::move(line));
  return lines;
}

std::vector<std::string> listedPortNames() {
  std::vector<std::string> names;
  for (const auto& [name, target] : comLinks()) names.push_back(name);
  for (const auto& [name, line] : kernelDevices(sysRoot())) names.push_back("/dev/" + name);
  return names;
}

UsbAdapter usbAdapterOf(const std::string& device) {
  std::error_code error;
  const fs::path real = fs::canonical(device, error);
  if (error) return {};
  const fs::path tty = sysRoot() / "sys/class/tty" / real.filename() / "device";
  if (!fs::exists(tty, error)) return {};
  const std::optional<fs::path> usb = usbFolder(tty);
  if (!usb) return {};
  return UsbAdapter{.ids = attribute(*usb / "idVendor").value_or("????") + ":" +
                           attribute(*usb / "idProduct").value_or("????"),
                    .maker = attribute(*usb / "manufacturer").value_or(""),
                    .product = attribute(*usb / "product").value_or(""),
                    .serial = attribute(*usb / "serial").value_or("")};
}

std::string adapterSerial(const std::string& device) { return usbAdapterOf(device).serial; }

}  // namespace pyrelle::cli
