// pyrelle-station: the production station in a window.

#include <QApplication>
#include <string>
#include <vector>

#include "cli/exit_status.h"
#include "cli/terminal.h"
#include "station_window/qt/station_dialogs.h"
#include "station_window/qt/station_icon.h"
#include "station_window/qt/station_program.h"
#include "station_window/station_window_options.h"
#include "version/version_banner.h"

// The options are handled before QApplication is made, so help, version and usage errors end the
// program without needing a display.
int main(int argc, char** argv) {
  using pyrelle::station_window::StationWindowOptions;
  // The program's name is skipped. The copy is taken before QApplication removes the options it
  // knows from argv, so the parser sees those as well.
  const std::vector<std::string> args(argv + 1, argv + argc);
  const StationWindowOptions options = pyrelle::station_window::parseStationWindowOptions(args);
  switch (options.action) {
    case StationWindowOptions::Action::Help:
      pyrelle::cli::writeAll(pyrelle::cli::kStandardOutput,
                             pyrelle::station_window::stationWindowUsageText());
      return pyrelle::cli::kExitSuccess;
    case StationWindowOptions::Action::Version:
      pyrelle::cli::writeAll(pyrelle::cli::kStandardOutput, pyrelle::versionBanner() + "\n");
      return pyrelle::cli::kExitSuccess;
    case StationWindowOptions::Action::UsageError:
      // A usage error goes to standard error with its own exit status, so a script can tell it
      // from requested help.
      pyrelle::cli::writeAll(pyrelle::cli::kStandardError,
                             "pyrelle-station: " + options.error +
                                 "\nUsage: pyrelle-station [options] [IMAGE]\n"
                                 "Try 'pyrelle-station --help' for more information.\n");
      return pyrelle::cli::kExitUsage;
    case StationWindowOptions::Action::Run:
      break;
  }
  // QApplication has to exist before any icon or widget is made, and it outlives the window run
  // below.
  QApplication application(argc, argv);
  QApplication::setWindowIcon(pyrelle::station_window::stationIcon());
  pyrelle::station_window::SystemStationDialogs dialogs;
  return pyrelle::station_window::runStationProgram(options, dialogs);
}
