#pragma once
// The name a station's rows carry when --station-name does not give one.

#include <string>

namespace pyrelle::results {

// This machine's host name; "station" when the system does not tell it.
std::string defaultStationName();

}  // namespace pyrelle::results
