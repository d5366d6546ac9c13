#pragma once
// The command line of pyrelle-upload.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "comm/comm_settings.h"

namespace pyrelle::cli {

// One --port value.
struct PortChoice {
  std::string name;        // "COM3" or the device path, as given
  int number = 0;          // 1 to 512 for COM<n>; 0 for a device path or a pattern
  std::string devicePath;  // set for a device path, and for a pattern of device paths
  bool pattern = false;    // a shell-style pattern ("COM*", "/dev/ttyUSB*"), for a station
};

// A --port value with '*', '?' or '[' is a pattern.
bool isPortPattern(const std::string& text);

struct UploadOptions {
  enum class Action { Run, Help, Version, ListPorts, ListResults, UsageError };
  enum class Progress { Auto, On, Off };
  enum class ResultsFormat { Table, Csv, Json };

  Action action = Action::Run;
  std::string error;  // UsageError: what is wrong, one line without "\n"

  std::string imagePath;         // as given
  std::vector<PortChoice> ports; // in command-line order; none: the image is only scanned
  bool verbose = false;
  bool reboot = false;
  int attempts = 1;              // at least 1
  double retryDelaySeconds = 1;  // 0 or more
  std::int32_t baudRate = kLoaderBaudRate;  // one of kStandardBaudRates
  std::string reportPath;        // empty: no report; "-": standard output
  std::optional<std::uint32_t> expectTarget;
  std::optional<std::uint32_t> expectSubdevice;
  Progress progress = Progress::Auto;

  // Results: a row for every attempt (Run), or the rows listed (ListResults).
  std::string dbTarget;     // --db; "": none kept
  std::string journalPath;  // --journal; "": the store's default place
  std::string stationName;  // --station-name; "": the host name
  std::string since;        // --since, as "2026-12-15T10:30:00Z"; "": every row
  std::vector<std::string> resultPorts;  // --port with --results: rows of these ports only
  ResultsFormat resultsFormat = ResultsFormat::Table;

  // --station: runs until stopped, flashing each board as it is plugged in (see station/).
  bool station = false;
  std::optional<double> rearmAfterSeconds;  // a finished port re-arms itself after this
  int maxBoards = 0;                        // stop after this many boards; 0: no limit
};

// `args` excludes the program name.
UploadOptions parseUploadOptions(const std::vector<std::string>& args);

// The text of --help, ending with "\n".
std::string usageText();

}  // namespace pyrelle::cli
