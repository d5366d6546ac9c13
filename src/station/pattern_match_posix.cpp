#include <fnmatch.h>

#include "station/port_sighting.h"

namespace pyrelle::station {

bool patternMatches(const std::string& pattern, const std::string& name) {
  // '/' is matched only by '/': a pattern's '*' stays within one folder.
  return ::fnmatch(pattern.c_str(), name.c_str(), FNM_PATHNAME) == 0;
}

}  // namespace pyrelle::station
