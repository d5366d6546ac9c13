#include "app/cmd_line_info.h"

#include <QByteArray>

namespace pyrelle {

namespace {

// The whole name must match, in either case.
bool isSwitchNamed(const std::string& name, char letter) {
  return name.size() == 1 && (name[0] == letter || name[0] == letter - 'a' + 'A');
}

}  // namespace

void APTestCmdLineInfo::parseArgument(const QString& text, bool isSwitch, bool /*isLast*/) {
  const std::string name = text.toLocal8Bit().toStdString();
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

}  // namespace pyrelle
