#pragma once
// The command line of pyrelle-upload.

#include <string>
#include <vector>

namespace pyrelle::cli {

struct UploadOptions {
  enum class Action { Run, Help, Version, UsageError };

  Action action = Action::Run;
  std::string error;  // UsageError: what is wrong, one line without "\n"

  std::string imagePath;   // as given
  bool hasPort = false;    // without a port the image is only scanned
  std::string portName;    // "COM3" or the device path as given
  int portNumber = 0;      // 1 to 512 for COM<n>; 0 for a device path
  std::string devicePath;  // set for a device path
  bool verbose = false;
  bool reboot = false;
};

// `args` excludes the program name.
UploadOptions parseUploadOptions(const std::vector<std::string>& args);

// The text of --help, ending with "\n".
std::string usageText();

}  // namespace pyrelle::cli
