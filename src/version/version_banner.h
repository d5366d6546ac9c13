#pragma once
#include <string>

namespace pyrelle {

// "Pyrelle v1.0.1.  Built: Mar 17 2010": the version numbers and this build's date.
std::string versionBanner();

}  // namespace pyrelle
