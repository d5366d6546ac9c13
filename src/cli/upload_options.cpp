/*
 * Turns the arguments into one UploadOptions value, or into one that carries a usage error. CLI11
 * first fills plain variables; the checks then run in a fixed order, and the first that fails
 * decides the message. Help, version and the two listings return early, so what follows them
 * concerns only scans, uploads and stations. Ports are sorted into patterns, device paths and COM
 * numbers last, together with the expected IDs. The help text is built here too, partly from the
 * same constants the program works with.
 */
#include "cli/upload_options.h"

#include <CLI/CLI.hpp>

#include <charconv>
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <iterator>

#include "cli/command_line.h"
#include "comm/comm_settings.h"
#include "comm/line_config.h"
#include "comm/port_resolver.h"
#include "results/results_store.h"

namespace pyrelle::cli {
namespace {

// Both limits are in seconds, an hour and a day. The error messages below spell them out as text,
// so change them together.
constexpr double kLongestRetryDelay = 3600;
constexpr double kLongestRearmDelay = 86400;

// '/' everywhere, and the system's own separator ('\\' on Windows).
constexpr char kPathSeparators[] = {'/', std::filesystem::path::preferred_separator, '\0'};

// "COM<n>" with n from 1 to 512 in plain decimal; 0 for anything else.
int comPortNumber(const std::string& text) {
  // Four to six characters leave one to three digits, so the number is at most 999 and cannot
  // overflow.
  if (text.size() < 4 || text.size() > 6 || text.compare(0, 3, "COM") != 0) return 0;
  int number = 0;
  for (std::size_t i = 3; i < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9') return 0;
    // "COM12" gives 1 and then 1 * 10 + 2 = 12.
    number = number * 10 + (text[i] - '0');
  }
  // A leading zero is refused, which rules out "COM0" as well as "COM007", so each number has just
  // one spelling.
  if (text[3] == '0' || number > kPortCount) return 0;
  return number;
}

// 1 to 8 hexadecimal digits, with or without "0x".
std::optional<std::uint32_t> hexIdentifier(std::string_view text) {
  // The prefix goes before the length is checked: "0x" alone is then empty and refused, and
  // "0xFFFFFFFF" has the eight digits that just fit 32 bits.
  if (text.starts_with("0x") || text.starts_with("0X")) text.remove_prefix(2);
  if (text.empty() || text.size() > 8) return std::nullopt;
  std::uint32_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, 16);
  // from_chars stops at the first character that is no digit: "12g4" yields 0x12 without an error,
  // and only the end position shows that something was left over.
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// A --since value as "2026-12-15T10:30:00Z": a UTC date, with a time of day (minutes or
// seconds) after "T" or a space, and an optional "Z".
std::optional<std::string> utcSince(std::string_view text) {
  // Removed before the length is measured, so the "Z" is optional after each form, a bare date
  // included.
  if (text.ends_with("Z")) text.remove_suffix(1);
  // Each form's digits and separators; what it lacks is filled from "T00:00:00".
  constexpr std::string_view kFull = "dddd-dd-ddTdd:dd:dd";
  // A date has 10 characters, with minutes 16, with seconds 19. Other lengths are refused here, so
  // the index into kFull below stays in range.
  if (text.size() != 10 && text.size() != 16 && text.size() != 19) return std::nullopt;
  std::string normal(text);
  // Only the separator between date and time may be a space; one anywhere else fails the
  // comparison with the pattern.
  if (normal.size() > 10 && normal[10] == ' ') normal[10] = 'T';
  for (std::size_t i = 0; i < normal.size(); ++i) {
    const bool digit = normal[i] >= '0' && normal[i] <= '9';
    // A 'd' in the pattern asks for a digit, any other character for itself. This has to come
    // before the conversions below, as std::stoi throws on text without a number.
    if (kFull[i] == 'd' ? !digit : normal[i] != kFull[i]) return std::nullopt;
  }
  // Adds what the form lacks: "2026-12-15T10:30" has 16 characters, so the tail from index 6,
  // ":00", is appended. A bare date gets the whole tail, a full form nothing.
  normal += std::string_view("T00:00:00").substr(normal.size() - 10);
  const auto number = [&](std::size_t at, std::size_t length) {
    return std::stoi(normal.substr(at, length));
  };
  // The shape alone would let 2026-02-30 through; ok() knows the length of each month, leap years
  // included. The time ends at 23:59:59, so an hour of 24 or a second of 60 is refused.
  const std::chrono::year_month_day date{std::chrono::year(number(0, 4)),
                                         std::chrono::month(static_cast<unsigned>(number(5, 2))),
                                         std::chrono::day(static_cast<unsigned>(number(8, 2)))};
  if (!date.ok() || number(11, 2) > 23 || number(14, 2) > 59 || number(17, 2) > 59) {
    return std::nullopt;
  }
  return normal + "Z";
}

// The part of a path before its last separator, or "".
std::string folderPart(const std::string& path) {
  // "/dev/ttyUSB*" gives "/dev", and "COM*" gives "". The separator list ends in a null character
  // because it is searched for as a C string.
  const std::size_t last = path.find_last_of(kPathSeparators);
  return last == std::string::npos ? std::string() : path.substr(0, last);
}

// Starts from fresh options, so nothing read before the mistake reaches the caller.
UploadOptions usageError(std::string text) {
  UploadOptions options;
  options.action = UploadOptions::Action::UsageError;
  options.error = std::move(text);
  return options;
}

}  // namespace

// One of the three opening characters is enough; a lone "]" does not make a pattern.
bool isPortPattern(const std::string& text) {
  return text.find_first_of("*?[") != std::string::npos;
}

// Returns mistakes as a value with the UsageError action, for the caller to print. The order of
// the checks matters: it decides which of several mistakes is named, and later checks rely on what
// earlier ones have ruled out.
UploadOptions parseUploadOptions(const std::vector<std::string>& args) {
  UploadOptions options;
  bool help = false;
  bool version = false;
  bool listPorts = false;
  bool progress = false;
  bool noProgress = false;
  std::vector<std::string> images;
  std::vector<std::string> ports;
  std::string expectTarget;
  std::string expectSubdevice;
  bool listResults = false;
  // Optional, so that an option given with an empty value can be told from one not given; the
  // first is refused below.
  std::optional<std::string> db;
  std::optional<std::string> journal;
  std::optional<std::string> stationName;
  std::optional<std::string> since;
  std::optional<std::string> format;

  CLI::App app("pyrelle-upload", "pyrelle-upload");
  app.set_help_flag();  // our own --help text, which carries the exit statuses
  // Options start with "-" on every system: "/tmp/image.s19" is an image, not a /option.
  app.allow_windows_style_options(false);
  app.add_flag("--help", help);
  app.add_flag("--version", version);
  app.add_flag("--list-ports", listPorts);
  app.add_flag("-v,--verbose", options.verbose);
  app.add_flag("--reboot", options.reboot);
  // Each --port takes exactly one value; without that, "--port COM3 image.s19" would take the
  // image as a second port. take_all keeps the values of repeated options.
  app.add_option("--port", ports)->allow_extra_args(false)->take_all();
  app.add_option("--attempts", options.attempts)->check(CLI::Range(1, 1000));
  app.add_option("--retry-delay", options.retryDelaySeconds);
  std::optional<std::string> baud;
  // Read as text, so that a rate that is not offered gets a message listing those that are.
  app.add_option("--baud", baud);
  app.add_option("--report", options.reportPath);
  app.add_option("--expect-target", expectTarget);
  app.add_option("--expect-subdevice", expectSubdevice);
  app.add_flag("--progress", progress);
  app.add_flag("--no-progress", noProgress);
  app.add_option("--db", db);
  app.add_option("--journal", journal);
  app.add_option("--station-name", stationName);
  app.add_flag("--results", listResults);
  app.add_option("--since", since);
  app.add_option("--format", format);
  app.add_flag("--station", options.station);
  // Kept apart from the options until it has been checked, so their own default stands when it is
  // not given.
  double rearmAfter = 0;
  app.add_option("--rearm-after", rearmAfter);
  app.add_option("--max-boards", options.maxBoards);
  // A list, although one image is wanted: a second name then gets a message of its own below.
  app.add_option("IMAGE", images);

  if (auto mistake = parseCommandLine(app, args, help, version)) {
    return usageError(std::move(*mistake));
  }

  // Comes before the checks of how options fit together, so "--help --results" shows the help and
  // does not complain that --db is missing. With both flags given, help wins over version.
  if (help) {
    options.action = UploadOptions::Action::Help;
    return options;
  }
  if (version) {
    options.action = UploadOptions::Action::Version;
    return options;
  }
  if (listPorts) {
    if (!images.empty() || !ports.empty()) return usageError("--list-ports takes no IMAGE or --port");
    if (listResults) return usageError("--list-ports and --results exclude each other");
    options.action = UploadOptions::Action::ListPorts;
    return options;
  }
  // Runs before the test for --db, so an empty --journal is called empty whether or not --db is
  // there.
  for (auto [value, name] : {std::pair{&db, "--db"}, {&journal, "--journal"},
                             {&stationName, "--station-name"}}) {
    if (*value && (*value)->empty()) return usageError(std::string(name) + " is empty");
  }
  // These options have a meaning only with a store. The pairs are tested in this order, and the
  // first one given is named.
  if (!db) {
    for (auto [given, name] : {std::pair{journal.has_value(), "--journal"},
                               {stationName.has_value(), "--station-name"},
                               {listResults, "--results"}}) {
      if (given) return usageError(std::string(name) + " needs --db");
    }
  }
  // From here on an empty string means "not given", which holds because empty values were refused
  // above.
  options.dbTarget = db.value_or("");
  options.journalPath = journal.value_or("");
  options.stationName = stationName.value_or("");
  // Everything about listing stored rows is settled in this block, which returns; --since and
  // --format have no use outside it.
  if (!listResults) {
    if (since) return usageError("--since needs --results");
    if (format) return usageError("--format needs --results");
  } else {
    if (!images.empty()) return usageError("--results takes no IMAGE");
    if (options.station) return usageError("--results and --station exclude each other");
    if (since) {
      const std::optional<std::string> normal = utcSince(*since);
      if (!normal) {
        return usageError("--since takes a UTC date such as 2026-12-15 or 2026-12-15T10:30:00Z, "
                          "not '" + *since + "'");
      }
      // Stored in the full form, whatever was typed: "2026-12-15" becomes "2026-12-15T00:00:00Z".
      options.since = *normal;
    }
    const std::string chosen = format.value_or("table");
    if (chosen == "csv") {
      options.resultsFormat = UploadOptions::ResultsFormat::Csv;
    } else if (chosen == "json") {
      // A table needs no branch that sets it: the last test only refuses what is none of the three
      // names.
      options.resultsFormat = UploadOptions::ResultsFormat::Json;
    } else if (chosen != "table") {
      return usageError("--format takes table, csv or json, not '" + chosen + "'");
    }
    // Kept as typed, as a filter for the rows; the rules for ports to open, such as COM1 to
    // COM512, are not applied.
    options.resultPorts = ports;
    options.action = UploadOptions::Action::ListResults;
    return options;
  }

  if (images.empty()) return usageError("no IMAGE given");
  if (images.size() > 1) return usageError("more than one IMAGE given");
  if (images[0].empty()) return usageError("the IMAGE name is empty");
  options.imagePath = images[0];
  if (baud) {
    const std::optional<std::int32_t> rate = standardBaudRate(*baud);
    if (!rate) return usageError("--baud takes " + standardBaudRatesText() + ", not '" + *baud + "'");
    options.baudRate = *rate;
  }
  // Written as "not within the range" because a NaN fails both comparisons and is refused this
  // way; a test for below 0 or above 3600 would let it pass.
  if (!(options.retryDelaySeconds >= 0 && options.retryDelaySeconds <= kLongestRetryDelay)) {
    return usageError("--retry-delay takes 0 to 3600 seconds");
  }
  if (progress && noProgress) return usageError("--progress and --no-progress exclude each other");
  if (progress) options.progress = UploadOptions::Progress::On;
  if (noProgress) options.progress = UploadOptions::Progress::Off;
  if (!options.station) {
    for (const char* name : {"--rearm-after", "--max-boards"}) {
      // Asks whether the option was given, not what its value is, so a value equal to the default
      // is refused without --station too.
      if (app.count(name) > 0) return usageError(std::string(name) + " needs --station");
    }
  } else if (!options.reportPath.empty()) {
    return usageError("--report is for single runs; a station keeps its results with --db");
  }
  // Tested only when given, so the default never trips it.
  if (app.count("--max-boards") > 0 && options.maxBoards < 1) {
    return usageError("--max-boards takes 1 or more boards");
  }
  if (app.count("--rearm-after") > 0) {
    // Unlike the retry delay, zero is refused here. A NaN fails this form of the test as well.
    if (!(rearmAfter > 0 && rearmAfter <= kLongestRearmDelay)) {
      return usageError("--rearm-after takes more than 0 and at most 86400 seconds");
    }
    options.rearmAfterSeconds = rearmAfter;
  }

  // The order of the cases matters: a pattern may also hold a separator, so it is looked for
  // first. "/dev/ttyUSB*" is a pattern with a path, "COM*" a pattern with only a name,
  // "/dev/ttyUSB0" a path, and "COM12" the number 12.
  for (const std::string& port : ports) {
    PortChoice choice;
    choice.name = port;
    const bool path = port.find_first_of(kPathSeparators) != std::string::npos;
    if (isPortPattern(port)) {
      if (!options.station) {
        return usageError("the pattern '" + port + "' needs --station: patterns name the ports "
                          "a station watches");
      }
      if (isPortPattern(folderPart(port))) {
        return usageError("the pattern '" + port + "' may have '*', '?' and '[' only after its "
                          "last '/'");
      }
      choice.pattern = true;
      if (path) choice.devicePath = port;
    } else if (path) {
      // A path names the device itself: /dev/ttyUSB0, or \\.\COM12 on Windows.
      choice.devicePath = port;
    } else if (const int number = comPortNumber(port); number != 0) {
      choice.number = number;
    } else {
      return usageError("--port takes COM1 to COM512 or a device path such as /dev/ttyUSB0, not '" +
                        port + "'");
    }
    // Compares the names as typed. Two different names for one device are found later, when the
    // run has resolved them to paths.
    for (const PortChoice& earlier : options.ports) {
      if (earlier.name == port) return usageError("the port " + port + " is given twice");
    }
    options.ports.push_back(std::move(choice));
  }

  // Both IDs end up as numbers, so "0x1A" and "1a" ask for the same one, 26.
  for (auto [text, name, target] :
       {std::tuple{&expectTarget, "--expect-target", &options.expectTarget},
        std::tuple{&expectSubdevice, "--expect-subdevice", &options.expectSubdevice}}) {
    if (text->empty()) continue;
    *target = hexIdentifier(*text);
    if (!*target) {
      return usageError(std::string(name) + " takes 1 to 8 hexadecimal digits, not '" + *text + "'");
    }
  }
  // The action was not touched on this path and keeps its default.
  return options;
}

// The baud rates come from the constants in use and the store's part from the results code, so
// they follow changes there. Other limits and defaults, such as COM512, "default 1" and the exit
// statuses, are plain text and have to be kept in step by hand. Lines are wrapped by hand as well,
// with the descriptions starting in one column.
std::string usageText() {
  return "Usage: pyrelle-upload [options] IMAGE\n"
         "       pyrelle-upload --station [options] IMAGE\n"
         "       pyrelle-upload --list-ports\n"
         "       pyrelle-upload --db TARGET --results [--since DATE] [--port PORT]\n"
         "                      [--format table|csv|json]\n"
         "Scans the S-record image IMAGE and, with --port, uploads it at " +
         std::to_string(kLoaderBaudRate) + " baud (or --baud) to\n"
         "the device on every port given, all at once. Standard output receives the log (with\n"
         "several ports every line starts with its port, and a summary table follows); standard\n"
         "error the messages and, when both are terminals, a progress bar per port.\n"
         "\n"
         "Options:\n"
         "  --port PORT            COM1 to COM512, or a device path such as /dev/ttyUSB0; may be\n"
         "                         given several times. Without it IMAGE is only scanned. COMn is\n"
         "                         opened as $PYRELLE_PORT_DIR/COMn when that is set, else\n"
         "                         ~/.config/QX Technologies/ports/COMn when that exists, else\n"
         "                         /dev/ttyS<n-1>\n"
         "  -v, --verbose          verbose log: every record sent and every reply received\n"
         "  --reboot               ask the device to reboot after a successful upload\n"
         "  --attempts N           start an upload that ends no-answer or port-error again, up\n"
         "                         to N attempts in all (default 1)\n"
         "  --retry-delay SECONDS  pause before another attempt (default 1)\n"
         "  --baud RATE            line speed, for a loader that runs faster: " +
         std::to_string(kStandardBaudRates[0]) + " to " +
         std::to_string(kStandardBaudRates[std::size(kStandardBaudRates) - 1]) +
         " in the\n"
         "                         standard steps (default " + std::to_string(kLoaderBaudRate) + ")\n"
         "  --report FILE          write a JSON report when the run ends; '-' is standard\n"
         "                         output, and the log then goes to standard error\n"
         "  --expect-target ID     refuse an image whose target hardware ID is not ID\n"
         "  --expect-subdevice ID  refuse an image whose sub device ID is not ID (hexadecimal)\n"
         "  --progress             draw the progress bar even when not on terminals\n"
         "  --no-progress          never draw the progress bar\n"
         "  --list-ports           list this machine's serial ports and exit; opens none\n"
         "  --help                 show this help and exit\n"
         "  --version              show the version banner and exit\n"
         "\n"
         "Results:\n" +
         results::storeHelpText() +
         "  --station-name NAME    the station column of the rows (default: the host name)\n"
         "  --results              list the rows kept in TARGET, oldest first, and exit; with\n"
         "                         --since DATE (UTC: 2026-12-15 or 2026-12-15T10:30:00Z),\n"
         "                         --port PORT (may be given several times) and --format table,\n"
         "                         csv or json (default table)\n"
         "\n"
         "Station:\n"
         "  --station              run until stopped, flashing each board as it is plugged in.\n"
         "                         No board is flashed twice without being unplugged or re-armed,\n"
         "                         and no board that is plugged in and answers is missed. A port\n"
         "                         is armed when it appears or the station starts, and tried\n"
         "                         until a device answers (again every --retry-delay); after the\n"
         "                         board's result it waits until it is unplugged or re-armed.\n"
         "                         Enter re-arms every waiting port. --port also takes patterns,\n"
         "                         quoted: 'COM*', '/dev/ttyUSB*', '/dev/serial/by-id/*'; without\n"
         "                         --port every port --list-ports lists is watched. Each board\n"
         "                         gets a line (time, port, adapter serial number, result, device\n"
         "                         code, records, seconds) and the running totals\n"
         "  --rearm-after SECONDS  re-arm a port by itself this long after its board's result,\n"
         "                         for fixtures whose adapters never go away\n"
         "  --max-boards N         stop once N boards are done\n"
         "\n"
         "Exit status:\n"
         "  0         success: the device reported the transfer successful (scan only: the\n"
         "            image is usable; station: every board succeeded)\n"
         "  1         device-error: the device refused program mode, answered it wrongly, or\n"
         "            reported an error\n"
         "  2         usage: bad command line, or an image the scan rejects or the guard refuses\n"
         "  3         no-answer: no reply in time, an incomplete reply, or the line went away\n"
         "  4         port-error: the port could not be opened (missing, busy, no permission)\n"
         "  5         some-failed: several ports, or the boards of a station, not all succeeded\n"
         "  129, 130, 143  interrupted by SIGHUP, SIGINT (Ctrl-C) or SIGTERM; every port is\n"
         "            released and its settings restored\n"
         "  Any other failure (an unexpected error, a log or report that cannot be written, a\n"
         "  result that can be neither kept nor journaled, a --db that cannot be used) ends\n"
         "  with 1.\n";
}

}  // namespace pyrelle::cli
