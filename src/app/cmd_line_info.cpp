#include "app/cmd_line_info.h"

#include <cstddef>

namespace pyrelle {

namespace {

// The whole name must match, in either case.
bool isSwitchNamed(const std::string& name, char letter) {
  return name.size() == 1 && (name[0] == letter || name[0] == letter - 'a' + 'A');
}

}  // namespace

void APTestCmdLineInfo::parseArgument(const std::string& name, bool isSwitch, bool /*isLast*/) {
  if (isSwitch && pendingFileSwitch) {
    // Still waiting for the value of "f": the switch is taken as a plain argument.
    parameter = name;
    hasParameter = true;
  } else if (isSwitch) {
    if (isSwitchNamed(name, 'h')) {
      helpSwitch = true;
    } else if (isSwitchNamed(name, 'v')) {
      verboseSwitch = true;
    } else if (isSwitchNamed(name, 'f')) {
      fileSwitch = true;
      pendingFileSwitch = true;
    } else {
      otherSwitch = true;
      otherSwitchName = name;
    }
  } else if (pendingFileSwitch) {
    fileValue = name;
    pendingFileSwitch = false;
  } else {
    parameter = name;
    hasParameter = true;
  }
}

APTestCmdLineInfo parseCommandLine(const std::vector<std::string>& arguments) {
  APTestCmdLineInfo info;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    const bool isSwitch = !argument.empty() && (argument[0] == '-' || argument[0] == '/');
    info.parseArgument(isSwitch ? argument.substr(1) : argument, isSwitch,
                       i + 1 == arguments.size());
  }
  return info;
}

}  // namespace pyrelle
