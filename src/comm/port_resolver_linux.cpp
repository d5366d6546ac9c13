#include "comm/port_resolver.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

namespace pyrelle {

namespace {

std::string environment(const char* name) {
  const char* value = std::getenv(name);
  return value ? std::string(value) : std::string();
}

std::string homeDirectory() {
  std::string home = environment("HOME");
  if (!home.empty()) {
    return home;
  }
  if (const passwd* entry = getpwuid(getuid()); entry && entry->pw_dir) {
    return entry->pw_dir;
  }
  return {};
}

bool entryExists(const std::string& path) {
  struct stat info {};
  return lstat(path.c_str(), &info) == 0;
}

}  // namespace

std::string portLinkFolder() {
  if (std::string dir = environment("PYRELLE_PORT_DIR"); !dir.empty()) {
    return dir;
  }
  std::string config = environment("XDG_CONFIG_HOME");
  if (config.empty()) {
    config = homeDirectory() + "/.config";
  }
  return config + "/QX Technologies/ports";
}

std::string resolvePortPath(int portNumber) {
  const std::string mapped = portLinkFolder() + "/COM" + std::to_string(portNumber);
  // The variable's folder is used whether or not the link is there.
  if (!environment("PYRELLE_PORT_DIR").empty() || entryExists(mapped)) {
    return mapped;
  }
  return "/dev/ttyS" + std::to_string(portNumber - 1);
}

}  // namespace pyrelle
