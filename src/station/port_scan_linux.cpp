// What a station's --port values name now, found in the file system: the port folder's COM
// links, device paths, and the entries of a pattern's folder.

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "cli/port_listing.h"
#include "comm/port_resolver.h"
#include "station/port_sighting.h"

namespace pyrelle::station {
namespace {

namespace fs = std::filesystem;

// "COM<n>" with n from 1 to 512 in plain decimal; 0 for anything else.
int comNumber(const std::string& name) {
  if (name.size() < 4 || name.size() > 6 || name.compare(0, 3, "COM") != 0 || name[3] == '0') {
    return 0;
  }
  int number = 0;
  for (std::size_t i = 3; i < name.size(); ++i) {
    if (name[i] < '0' || name[i] > '9') return 0;
    number = number * 10 + (name[i] - '0');
  }
  return number <= kPortCount ? number : 0;
}

std::vector<std::string> sortedEntries(const fs::path& folder) {
  std::vector<std::string> names;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(folder, error)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

cli::PortChoice comPort(const std::string& name, int number) {
  cli::PortChoice port;
  port.name = name;
  port.number = number;
  return port;
}

cli::PortChoice pathPort(const std::string& path) {
  cli::PortChoice port;
  port.name = path;
  port.devicePath = path;
  return port;
}

// A port is there when its path leads, through any links, to a character device. The links
// are followed once: a port unplugged while it is looked at is gone, never another device.
std::optional<PortSighting> sighting(cli::PortChoice port) {
  const std::string path = port.devicePath.empty() ? resolvePortPath(port.number) : port.devicePath;
  std::error_code error;
  const fs::path device = fs::canonical(path, error);
  struct stat info {};
  if (error || ::stat(device.c_str(), &info) != 0 || !S_ISCHR(info.st_mode)) return std::nullopt;
  port.pattern = false;
  return PortSighting{std::move(port), device.string(), false};
}

void addComName(const std::string& name, std::vector<PortSighting>& found) {
  const int number = comNumber(name);
  if (number == 0) return;
  if (auto seen = sighting(comPort(name, number))) found.push_back(std::move(*seen));
}

void addMatches(const cli::PortChoice& pattern, std::vector<PortSighting>& found) {
  if (pattern.devicePath.empty()) {
    // Names without a folder are the port folder's COM names.
    for (const std::string& name : sortedEntries(portLinkFolder())) {
      if (patternMatches(pattern.name, name)) addComName(name, found);
    }
    return;
  }
  const fs::path folder = fs::path(pattern.devicePath).parent_path();
  for (const std::string& name : sortedEntries(folder)) {
    const std::string path = (folder / name).string();
    if (!patternMatches(pattern.devicePath, path)) continue;
    if (auto seen = sighting(pathPort(path))) found.push_back(std::move(*seen));
  }
}

// The link or path a port is known by, as a removal would name it.
std::string entryPath(const cli::PortChoice& port) {
  return port.devicePath.empty() ? resolvePortPath(port.number) : port.devicePath;
}

}  // namespace

std::vector<PortSighting> scanPorts(const std::vector<cli::PortChoice>& choices,
                                    const std::set<std::string>& removed) {
  std::vector<PortSighting> found;
  if (choices.empty()) {
    for (const std::string& name : cli::listedPortNames()) {
      if (name.rfind("/", 0) == 0) {
        if (auto seen = sighting(pathPort(name))) found.push_back(std::move(*seen));
      } else {
        addComName(name, found);
      }
    }
  }
  for (const cli::PortChoice& choice : choices) {
    if (choice.pattern) {
      addMatches(choice, found);
    } else if (auto seen = sighting(choice)) {
      found.push_back(std::move(*seen));
    }
  }
  keepFirstOfEachDevice(found);
  for (PortSighting& seen : found) {
    seen.renewed = removed.count(entryPath(seen.port)) > 0 || removed.count(seen.device) > 0;
  }
  return found;
}

}  // namespace pyrelle::station
