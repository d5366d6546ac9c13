// What a station's --port values name now, on Windows: the system's COM ports (and under
// Wine the COM links its registry does not show), matched by name or as "\\.\COMn".

#include <algorithm>
#include <cctype>

#include "cli/port_listing.h"
#include "comm/port_resolver.h"
#include "station/port_sighting.h"

namespace pyrelle::station {
namespace {

constexpr const char* kDevicePrefix = "\\\\.\\";

// "COM<n>" (any case) with n from 1 to 512; 0 for anything else.
int comNumber(std::string name) {
  if (name.rfind(kDevicePrefix, 0) == 0) name.erase(0, 4);
  if (name.size() < 4 || name.size() > 6 || name[3] == '0') return 0;
  for (std::size_t i = 0; i < 3; ++i) {
    if (std::toupper(static_cast<unsigned char>(name[i])) != "COM"[i]) return 0;
  }
  int number = 0;
  for (std::size_t i = 3; i < name.size(); ++i) {
    if (name[i] < '0' || name[i] > '9') return 0;
    number = number * 10 + (name[i] - '0');
  }
  return number <= kPortCount ? number : 0;
}

PortSighting sighting(std::string name, int number, std::string devicePath) {
  cli::PortChoice port;
  port.name = std::move(name);
  port.number = devicePath.empty() ? number : 0;
  port.devicePath = std::move(devicePath);
  return PortSighting{std::move(port), resolvePortPath(number), false};
}

}  // namespace

std::vector<PortSighting> scanPorts(const std::vector<cli::PortChoice>& choices,
                                    const std::set<std::string>& /*removed*/) {
  std::vector<int> present;
  for (const std::string& name : cli::listedPortNames()) {
    if (const int number = comNumber(name); number != 0) present.push_back(number);
  }
  const auto there = [&](int number) {
    return std::find(present.begin(), present.end(), number) != present.end();
  };
  std::vector<PortSighting> found;
  if (choices.empty()) {
    for (const int number : present) found.push_back(sighting("COM" + std::to_string(number), number, {}));
  }
  for (const cli::PortChoice& choice : choices) {
    if (choice.pattern) {
      for (const int number : present) {
        const std::string name = "COM" + std::to_string(number);
        if (choice.devicePath.empty()) {
          if (patternMatches(choice.name, name)) found.push_back(sighting(name, number, {}));
        } else if (patternMatches(choice.devicePath, kDevicePrefix + name)) {
          found.push_back(sighting(kDevicePrefix + name, number, kDevicePrefix + name));
        }
      }
      continue;
    }
    const int number = choice.number != 0 ? choice.number : comNumber(choice.devicePath);
    if (number != 0 && there(number)) {
      found.push_back(sighting(choice.name, number, choice.devicePath));
    } else if (number == 0) {
      // A device path of another form: only opening it can tell, so it is tried.
      found.push_back(PortSighting{choice, choice.devicePath, false});
    }
  }
  keepFirstOfEachDevice(found);
  return found;
}

}  // namespace pyrelle::station
