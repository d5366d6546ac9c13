#pragma once
// The command-line record of the window program. Only "v" (verbose log) has an effect; every
// other switch and argument is recorded and otherwise ignored. Free of any toolkit: each
// platform's start-up splits its command line by its own rules and narrows the arguments to
// the system's code page before they come here.

#include <string>
#include <vector>

namespace pyrelle {

class APTestCmdLineInfo {
 public:
  // One argument after the program's name, in the system's narrow code page. `text` is without
  // its switch prefix ("-" or "/"); `isSwitch` tells whether it had one. `isLast` is not used.
  void parseArgument(const std::string& text, bool isSwitch, bool isLast);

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

// Reads every argument after the program's name, in order: one that begins with "-" or "/" is
// a switch named by the rest.
APTestCmdLineInfo parseCommandLine(const std::vector<std::string>& arguments);

}  // namespace pyrelle
