#pragma once
// The ports a station watches, as found at one moment, and the --port patterns that name them.

#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "cli/upload_options.h"

namespace pyrelle::station {

struct PortSighting {
  cli::PortChoice port;  // its name as shown ("COM3", "/dev/ttyUSB0") and how it is opened
  std::string device;    // where it leads now, links followed
  bool renewed = false;  // it went away and came back since the last look
};

// Shell-style match of a whole name: '*', '?' and '[...]' (fnmatch on POSIX systems; on
// Windows the system's own matching, where names are compared without regard to case).
bool patternMatches(const std::string& pattern, const std::string& name);

// Drops every sighting of a device that an earlier one leads to: two names for one device
// (COM3 and the adapter it links to) are one port, under the name found first.
void keepFirstOfEachDevice(std::vector<PortSighting>& sightings);

// Finds the ports that `choices` name now: names and paths that exist, and every match of
// the patterns; with no choices, every port that --list-ports lists. In the order of
// `choices`, each pattern's matches sorted by name, each device once. `removed`: entries
// (full paths) that went away since the last look; a port whose link or device is among
// them is marked renewed. Reads the environment (the port folder) and the file system.
std::vector<PortSighting> scanPorts(const std::vector<cli::PortChoice>& choices,
                                    const std::set<std::string>& removed);

}  // namespace pyrelle::station
