#include "station/port_sighting.h"

#include <algorithm>

namespace pyrelle::station {

void keepFirstOfEachDevice(std::vector<PortSighting>& sightings) {
  std::set<std::string> devices;
  std::set<std::string> names;
  const auto seen = [&](const PortSighting& sighting) {
    const bool deviceSeen = !devices.insert(sighting.device).second;
    const bool nameSeen = !names.insert(sighting.port.name).second;
    return deviceSeen || nameSeen;
  };
  sightings.erase(std::remove_if(sightings.begin(), sightings.end(), seen), sightings.end());
}

}  // namespace pyrelle::station
