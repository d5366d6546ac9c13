#include <unistd.h>

#include <climits>

#include "results/station_name.h"

namespace pyrelle::results {

std::string defaultStationName() {
  char name[HOST_NAME_MAX + 1] = {};
  if (::gethostname(name, sizeof name - 1) != 0 || name[0] == '\0') return "station";
  return name;
}

}  // namespace pyrelle::results
