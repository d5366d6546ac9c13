#include "version/version_banner.h"

namespace pyrelle {

std::string versionBanner() {
  // __DATE__ is "Mmm dd yyyy", the form the banner shows; it is fixed when this file is built.
  return "Pyrelle v" + std::to_string(PYRELLE_VERSION_MAJOR) + "." +
         std::to_string(PYRELLE_VERSION_MINOR) + "." + std::to_string(PYRELLE_VERSION_PATCH) +
         ".  Built: " + __DATE__;
}

}  // namespace pyrelle
