#pragma once
// The command line of pyrelle-station: the command-line station's options that a window
// takes, with the same meanings (they are read by the same parser), and the image optional.

#include <string>
#include <vector>

#include "cli/upload_options.h"

namespace pyrelle::station_window {

struct StationWindowOptions {
  enum class Action { Run, Help, Version, UsageError };

  Action action = Action::Run;
  std::string error;  // UsageError: what is wrong, one line without "\n"
  // As pyrelle-upload --station reads them; station.imagePath is "" when no IMAGE was given
  // (the window then opens on its image picker).
  cli::UploadOptions station;
};

// `args` excludes the program name.
StationWindowOptions parseStationWindowOptions(const std::vector<std::string>& args);

// The text of --help, ending with "\n".
std::string stationWindowUsageText();

}  // namespace pyrelle::station_window
