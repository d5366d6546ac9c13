/*
 * Reads the window's command line in two passes. The first, with its own CLI11 app, accepts only
 * the options listed here, collects their values as text and settles help, version, repeated
 * options and the number of images. The second rebuilds an argument list headed by --station and
 * gives it to cli::parseUploadOptions, which interprets the values. A mistake found in either pass
 * comes back as a UsageError with its text.
 */
#include "station_window/station_window_options.h"

#include <CLI/CLI.hpp>

#include "cli/command_line.h"
#include "results/results_store.h"

namespace pyrelle::station_window {
namespace {

// Stands in for a missing IMAGE while the station's parser reads the rest.
constexpr const char* kNoImage = "pyrelle-station: no image";

// The options handed on to the station's parser as they were given, each with its value.
constexpr const char* kValueOptions[] = {"--port",          "--db",
                                         "--journal",       "--station-name",
                                         "--attempts",      "--retry-delay",
                                         "--rearm-after",   "--expect-target",
                                         "--expect-subdevice"};
constexpr const char* kFlags[] = {"--reboot", "--verbose"};

StationWindowOptions usageError(std::string text) {
  StationWindowOptions options;
  options.action = StationWindowOptions::Action::UsageError;
  options.error = std::move(text);
  return options;
}

}  // namespace

StationWindowOptions parseStationWindowOptions(const std::vector<std::string>& args) {
  bool help = false;
  bool version = false;
  std::vector<std::string> images;
  std::vector<std::pair<std::string, std::vector<std::string>>> values;
  std::vector<std::pair<std::string, bool>> flags;

  CLI::App app("pyrelle-station", "pyrelle-station");
  // Removes CLI11's built-in help option, so that --help is an ordinary flag here and is answered
  // through Action::Help.
  app.set_help_flag();
  // A leading slash must not start an option on any platform, or an image such as /srv/a.s19 would
  // be taken for one.
  app.allow_windows_style_options(false);
  app.add_flag("--help", help);
  app.add_flag("--version", version);
  // Every name goes in before any option is bound: CLI11 keeps references to these elements, and
  // growing the vector later would leave them dangling.
  for (const char* name : kValueOptions) values.emplace_back(name, std::vector<std::string>{});
  for (auto& [name, given] : values) {
    // One value per occurrence, or the option would also swallow an IMAGE that follows it;
    // take_all keeps each repeat so that repeats can be counted below.
    app.add_option(name, given)->allow_extra_args(false)->take_all();
  }
  for (const char* name : kFlags) flags.emplace_back(name, false);
  for (auto& [name, set] : flags) {
    app.add_flag(name == "--verbose" ? "-v,--verbose" : name, set);
  }
  // A list rather than one string, so that a second image reaches the check below and gets its own
  // message.
  app.add_option("IMAGE", images);

  if (auto mistake = cli::parseCommandLine(app, args, help, version)) {
    return usageError(std::move(*mistake));
  }
  StationWindowOptions options;
  // Settled before the image checks, so --help beside two images still gives the help; help wins
  // over version when both are set.
  if (help || version) {
    options.action = help ? StationWindowOptions::Action::Help : StationWindowOptions::Action::Version;
    return options;
  }
  if (images.size() > 1) return usageError("more than one IMAGE given");
  // Refused because an empty imagePath in the result means that no image was given, which opens
  // the picker.
  if (!images.empty() && images[0].empty()) return usageError("the IMAGE name is empty");

  std::vector<std::string> station = {"--station"};
  for (const auto& [name, given] : values) {
    // Only --port may be given several times; the station's parser keeps the last of others.
    if (name != "--port" && given.size() > 1) return usageError(name + " is given twice");
    // Each value gets its option name again: --port COM3 --port COM4 goes on as "--station",
    // "--port", "COM3", "--port", "COM4", followed by the image.
    for (const std::string& value : given) station.insert(station.end(), {name, value});
  }
  for (const auto& [name, set] : flags) {
    if (set) station.push_back(name);
  }
  station.push_back(images.empty() ? kNoImage : images[0]);
  options.station = cli::parseUploadOptions(station);
  // Neither --help nor --version is passed on, so any action but Run is treated as a mistake and
  // the parser's own message is returned.
  if (options.station.action != cli::UploadOptions::Action::Run) {
    return usageError(options.station.error);
  }
  // The placeholder must not leave this function, or the window would take it for the path of an
  // image.
  if (images.empty()) options.station.imagePath.clear();
  return options;
}

// The text of results::storeHelpText() is spliced in between the fixed parts, so it has to end
// with a line break for --station-name to start on its own line.
std::string stationWindowUsageText() {
  return "Usage: pyrelle-station [options] [IMAGE]\n"
         "A production station in a window: every port it watches is tried as soon as it\n"
         "appears, each board plugged in is flashed with the S-record image IMAGE, and each port\n"
         "shows as a tile: waiting, uploading, success (green) or failed (red, with the device's\n"
         "words). No board is flashed twice without being unplugged or re-armed, and no board\n"
         "that is plugged in and answers is missed. Without IMAGE the window asks for one.\n"
         "\n"
         "Options (as for pyrelle-upload --station):\n"
         "  --port PORT            a port to watch: COM1 to COM512, a device path such as\n"
         "                         /dev/ttyUSB0, or a quoted pattern: 'COM*', '/dev/ttyUSB*',\n"
         "                         '/dev/serial/by-id/*'; may be given several times. Without it\n"
         "                         every port pyrelle-upload --list-ports lists is watched\n" +
         results::storeHelpText() +
         "  --station-name NAME    the station column of the rows (default: the host name)\n"
         "  --expect-target ID     refuse an image whose target hardware ID is not ID\n"
         "  --expect-subdevice ID  refuse an image whose sub device ID is not ID (hexadecimal)\n"
         "  --reboot               ask each device to reboot after a successful upload\n"
         "  --attempts N           attempts at one board in all, for uploads that end\n"
         "                         no-answer or port-error (default 1)\n"
         "  --retry-delay SECONDS  pause before another try or attempt (default 1)\n"
         "  --rearm-after SECONDS  re-arm a port by itself this long after its board's result,\n"
         "                         for fixtures whose adapters never go away\n"
         "  -v, --verbose          verbose log: every record sent and every reply received\n"
         "  --help                 show this help and exit\n"
         "  --version              show the version banner and exit\n"
         "\n"
         "Keys: Ctrl+O choose the image; arrow keys move between tiles; Enter opens a tile's\n"
         "log; R re-arms the tile, Ctrl+R every tile waiting for unplug or re-arm; Ctrl+E\n"
         "exports the results as CSV; Ctrl+Q closes (asking first while boards are flashed).\n"
         "\n"
         "Exit status: 0 when the window was closed; 1 when --db cannot be used; 2 for a bad\n"
         "command line; 129, 130 or 143 when SIGHUP, SIGINT or SIGTERM closed it.\n";
}

}  // namespace pyrelle::station_window
