#pragma once
// The command-line record of the window program. Only "v" (verbose log) has an effect; every
// other switch and argument is recorded and otherwise ignored.

#include <QString>
#include <string>

namespace pyrelle {

class APTestCmdLineInfo {
 public:
  // One argument after the program's name. `text` is without its switch prefix ("-" or "/");
  // `isSwitch` tells whether it had one. `isLast` is not used.
  void parseArgument(const QString& text, bool isSwitch, bool isLast);

  bool helpSwitch = false;     // "h"
  bool verboseSwitch = false;  // "v"
  bool fileSwitch = false;     // "f"
  std::string fileValue;       // the plain argument after "f"
  bool otherSwitch = false;    // any other switch
  std::string otherSwitchName;  // its name; a later one replaces an earlier one
  bool hasParameter = false;   // a plain argument that is not the value of "f"
  std::string parameter;       // its text; a later one replaces an earlier one
  // A "f" was read and its value has not come yet. Kept per record, so that parsing one
  // command line never changes how another is read.
  bool pendingFileSwitch = false;
};

}  // namespace pyrelle
