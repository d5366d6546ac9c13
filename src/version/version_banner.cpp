#include "version/version_banner.h"

namespace pyrelle {

std::string versionNumber() {
  return std::to_string(PYRELLE_VERSION_MAJOR) + "." + std::to_string(PYRELLE_VERSION_MINOR) +
         "." + std::to_string(PYRELLE_VERSION_PATCH);
}

std::string versionBanner() {
  // __DATE__ is "Mmm dd yyyy", the form the banner shows; it is fixed when this file is built.
  return "Pyrelle v" + versionNumber() + ".  Built: " + __DATE__;
}

}  // namespace pyrelle
