#pragma once
#include <string>

namespace pyrelle {

// "1.0.1": the program's version number.
std::string versionNumber();

// "Pyrelle v1.0.1.  Built: Mar 17 2010": the version number and this build's date.
std::string versionBanner();

}  // namespace pyrelle
