#include "cli/upload_options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace pyrelle::cli {
namespace {

using Action = UploadOptions::Action;

struct OptionsCase {
  const char* name;
  std::vector<std::string> args;
  UploadOptions expected;
};

UploadOptions run(std::string image, std::string portName = {}, int portNumber = 0,
                  std::string devicePath = {}, bool verbose = false, bool reboot = false) {
  UploadOptions options;
  options.imagePath = std::move(image);
  if (!portName.empty()) options.ports.push_back({portName, portNumber, devicePath});
  options.verbose = verbose;
  options.reboot = reboot;
  return options;
}

template <typename Change>
UploadOptions with(UploadOptions options, Change change) {
  change(options);
  return options;
}

UploadOptions action(Action what, std::string error = {}) {
  UploadOptions options;
  options.action = what;
  options.error = std::move(error);
  return options;
}

void PrintTo(const OptionsCase& c, std::ostream* os) { *os << c.name; }

class UploadOptionsTest : public ::testing::TestWithParam<OptionsCase> {};

TEST_P(UploadOptionsTest, ParsesTheCommandLine) {
  const UploadOptions got = parseUploadOptions(GetParam().args);
  const UploadOptions& want = GetParam().expected;
  EXPECT_EQ(got.action, want.action);
  EXPECT_EQ(got.error, want.error);
  EXPECT_EQ(got.imagePath, want.imagePath);
  ASSERT_EQ(got.ports.size(), want.ports.size());
  for (std::size_t i = 0; i < got.ports.size(); ++i) {
    EXPECT_EQ(got.ports[i].name, want.ports[i].name);
    EXPECT_EQ(got.ports[i].number, want.ports[i].number);
    EXPECT_EQ(got.ports[i].devicePath, want.ports[i].devicePath);
    EXPECT_EQ(got.ports[i].pattern, want.ports[i].pattern);
  }
  EXPECT_EQ(got.station, want.station);
  EXPECT_EQ(got.rearmAfterSeconds, want.rearmAfterSeconds);
  EXPECT_EQ(got.maxBoards, want.maxBoards);
  EXPECT_EQ(got.verbose, want.verbose);
  EXPECT_EQ(got.reboot, want.reboot);
  EXPECT_EQ(got.attempts, want.attempts);
  EXPECT_EQ(got.retryDelaySeconds, want.retryDelaySeconds);
  EXPECT_EQ(got.baudRate, want.baudRate);
  EXPECT_EQ(got.reportPath, want.reportPath);
  EXPECT_EQ(got.expectTarget, want.expectTarget);
  EXPECT_EQ(got.expectSubdevice, want.expectSubdevice);
  EXPECT_EQ(got.progress, want.progress);
  EXPECT_EQ(got.dbTarget, want.dbTarget);
  EXPECT_EQ(got.journalPath, want.journalPath);
  EXPECT_EQ(got.stationName, want.stationName);
  EXPECT_EQ(got.since, want.since);
  EXPECT_EQ(got.resultPorts, want.resultPorts);
  EXPECT_EQ(got.resultsFormat, want.resultsFormat);
}

UploadOptions results(std::string db, std::string since = {},
                      UploadOptions::ResultsFormat format = UploadOptions::ResultsFormat::Table,
                      std::vector<std::string> ports = {}) {
  UploadOptions options = action(Action::ListResults);
  options.dbTarget = std::move(db);
  options.since = std::move(since);
  options.resultsFormat = format;
  options.resultPorts = std::move(ports);
  return options;
}

INSTANTIATE_TEST_SUITE_P(
    CommandLines, UploadOptionsTest,
    ::testing::Values(
        OptionsCase{"StationWithPatternsAndPorts",
                    {"--station", "--port", "COM*", "--port", "/dev/serial/by-id/usb-*",
                     "--port", "COM3", "--rearm-after", "2.5", "--max-boards", "10", "a.s19"},
                    with(run("a.s19"),
                         [](UploadOptions& o) {
                           o.station = true;
                           o.ports = {{"COM*", 0, "", true},
                                      {"/dev/serial/by-id/usb-*", 0, "/dev/serial/by-id/usb-*", true},
                                      {"COM3", 3, "", false}};
                           o.rearmAfterSeconds = 2.5;
                           o.maxBoards = 10;
                         })},
        OptionsCase{"StationWithoutPorts", {"--station", "a.s19"},
                    with(run("a.s19"), [](UploadOptions& o) { o.station = true; })},
        OptionsCase{"ScanOnly", {"app.s19"}, run("app.s19")},
        OptionsCase{"ComPort", {"--port", "COM3", "app.s19"}, run("app.s19", "COM3", 3)},
        OptionsCase{"ComPortJoined", {"--port=COM512", "app.s19"}, run("app.s19", "COM512", 512)},
        OptionsCase{"DevicePath",
                    {"app.s19", "--port", "/dev/ttyUSB0"},
                    run("app.s19", "/dev/ttyUSB0", 0, "/dev/ttyUSB0")},
        OptionsCase{"RelativeDevicePath",
                    {"--port", "./ports/tty", "app.s19"},
                    run("app.s19", "./ports/tty", 0, "./ports/tty")},
        OptionsCase{"VerboseAndReboot",
                    {"-v", "--reboot", "--port", "COM1", "app.s19"},
                    run("app.s19", "COM1", 1, {}, true, true)},
        OptionsCase{"LongVerbose", {"--verbose", "app.s19"}, run("app.s19", {}, 0, {}, true)},
        OptionsCase{"DashDashEndsOptions", {"--", "-odd.s19"}, run("-odd.s19")},
        OptionsCase{"SeveralPortsInOrder",
                    {"--port", "COM2", "a.s19", "--port=/dev/ttyUSB1", "--port", "COM1"},
                    with(run("a.s19", "COM2", 2),
                         [](UploadOptions& o) {
                           o.ports.push_back({"/dev/ttyUSB1", 0, "/dev/ttyUSB1"});
                           o.ports.push_back({"COM1", 1, ""});
                         })},
        OptionsCase{"RetriesReportGuardAndProgress",
                    {"--attempts", "3", "--retry-delay", "0.5", "--report", "-", "--expect-target",
                     "0x3", "--expect-subdevice", "1002", "--no-progress", "a.s19"},
                    with(run("a.s19"),
                         [](UploadOptions& o) {
                           o.attempts = 3;
                           o.retryDelaySeconds = 0.5;
                           o.reportPath = "-";
                           o.expectTarget = 3;
                           o.expectSubdevice = 0x1002;
                           o.progress = UploadOptions::Progress::Off;
                         })},
        OptionsCase{"BaudForAFasterLoader", {"--baud", "115200", "--port", "COM1", "a.s19"},
                    with(run("a.s19", "COM1", 1), [](UploadOptions& o) { o.baudRate = 115200; })},
        OptionsCase{"BaudSlowest", {"--baud=1200", "a.s19"},
                    with(run("a.s19"), [](UploadOptions& o) { o.baudRate = 1200; })},
        OptionsCase{"BaudFastest", {"--baud", "921600", "a.s19"},
                    with(run("a.s19"), [](UploadOptions& o) { o.baudRate = 921600; })},
        OptionsCase{"ProgressForced", {"--progress", "a.s19"},
                    with(run("a.s19"),
                         [](UploadOptions& o) { o.progress = UploadOptions::Progress::On; })},
        OptionsCase{"ListPorts", {"--list-ports"}, action(Action::ListPorts)},
        OptionsCase{"ListPortsTakesNoImage", {"--list-ports", "a.s19"},
                    action(Action::UsageError, "--list-ports takes no IMAGE or --port")},
        OptionsCase{"SamePortTwice", {"--port", "COM1", "--port", "COM1", "a.s19"},
                    action(Action::UsageError, "the port COM1 is given twice")},
        OptionsCase{"NoAttempts", {"--attempts", "0", "a.s19"},
                    action(Action::UsageError, "--attempts: Value 0 not in range 1 to 1000")},
        OptionsCase{"BaudNotStandard", {"--baud", "1234", "--port", "COM1", "a.s19"},
                    action(Action::UsageError, "--baud takes 1200, 2400, 4800, 9600, 19200, 38400, "
                                               "57600, 115200, 230400, 460800 or 921600, not '1234'")},
        OptionsCase{"BaudAboveTheSteps", {"--baud", "1843200", "a.s19"},
                    action(Action::UsageError, "--baud takes 1200, 2400, 4800, 9600, 19200, 38400, "
                                               "57600, 115200, 230400, 460800 or 921600, not "
                                               "'1843200'")},
        OptionsCase{"BaudNotANumber", {"--baud", "9600x", "a.s19"},
                    action(Action::UsageError, "--baud takes 1200, 2400, 4800, 9600, 19200, 38400, "
                                               "57600, 115200, 230400, 460800 or 921600, not '9600x'")},
        OptionsCase{"BaudSigned", {"--baud=+9600", "a.s19"},
                    action(Action::UsageError, "--baud takes 1200, 2400, 4800, 9600, 19200, 38400, "
                                               "57600, 115200, 230400, 460800 or 921600, not '+9600'")},
        OptionsCase{"BaudEmpty", {"--baud", "", "a.s19"},
                    action(Action::UsageError, "--baud takes 1200, 2400, 4800, 9600, 19200, 38400, "
                                               "57600, 115200, 230400, 460800 or 921600, not ''")},
        OptionsCase{"NegativeDelay", {"--retry-delay", "-1", "a.s19"},
                    action(Action::UsageError, "--retry-delay takes 0 to 3600 seconds")},
        OptionsCase{"TargetNotHex", {"--expect-target", "0x3g", "a.s19"},
                    action(Action::UsageError,
                           "--expect-target takes 1 to 8 hexadecimal digits, not '0x3g'")},
        OptionsCase{"SubdeviceTooLong", {"--expect-subdevice", "123456789", "a.s19"},
                    action(Action::UsageError,
                           "--expect-subdevice takes 1 to 8 hexadecimal digits, not '123456789'")},
        OptionsCase{"ProgressBothWays", {"--progress", "--no-progress", "a.s19"},
                    action(Action::UsageError, "--progress and --no-progress exclude each other")},
        OptionsCase{"Help", {"--help"}, action(Action::Help)},
        OptionsCase{"HelpWinsOverErrors", {"--bogus", "--help"}, action(Action::Help)},
        OptionsCase{"Version", {"--version", "app.s19"}, action(Action::Version)},
        OptionsCase{"NoImage", {"--port", "COM1"}, action(Action::UsageError, "no IMAGE given")},
        OptionsCase{"TwoImages", {"a.s19", "b.s19"},
                    action(Action::UsageError, "more than one IMAGE given")},
        OptionsCase{"EmptyImage", {""}, action(Action::UsageError, "the IMAGE name is empty")},
        OptionsCase{"UnknownOption", {"-x", "a.s19"},
                    action(Action::UsageError, "The following argument was not expected: -x")},
        OptionsCase{"PortWithoutValue", {"a.s19", "--port"},
                    action(Action::UsageError, "--port: 1 required TEXT missing")},
        OptionsCase{"PortZero", {"--port", "COM0", "a.s19"},
                    action(Action::UsageError, "--port takes COM1 to COM512 or a device path such "
                                               "as /dev/ttyUSB0, not 'COM0'")},
        OptionsCase{"PortTooHigh", {"--port", "COM513", "a.s19"},
                    action(Action::UsageError, "--port takes COM1 to COM512 or a device path such "
                                               "as /dev/ttyUSB0, not 'COM513'")},
        OptionsCase{"PortLeadingZero", {"--port", "COM03", "a.s19"},
                    action(Action::UsageError, "--port takes COM1 to COM512 or a device path such "
                                               "as /dev/ttyUSB0, not 'COM03'")},
        OptionsCase{"PortLowerCase", {"--port", "com3", "a.s19"},
                    action(Action::UsageError, "--port takes COM1 to COM512 or a device path such "
                                               "as /dev/ttyUSB0, not 'com3'")},
        OptionsCase{"PortBareName", {"--port", "ttyUSB0", "a.s19"},
                    action(Action::UsageError, "--port takes COM1 to COM512 or a device path such "
                                               "as /dev/ttyUSB0, not 'ttyUSB0'")},
        // Results.
        OptionsCase{"ResultsKept",
                    {"--db", "postgresql://line@db/results", "--journal", "j.sqlite",
                     "--station-name", "bench 2", "--port", "COM1", "a.s19"},
                    with(run("a.s19", "COM1", 1),
                         [](UploadOptions& o) {
                           o.dbTarget = "postgresql://line@db/results";
                           o.journalPath = "j.sqlite";
                           o.stationName = "bench 2";
                         })},
        OptionsCase{"ResultsListed", {"--db", "r.sqlite", "--results"}, results("r.sqlite")},
        OptionsCase{"ResultsSinceADay", {"--results", "--since", "2026-12-15", "--db", "r.sqlite"},
                    results("r.sqlite", "2026-12-15T00:00:00Z")},
        OptionsCase{"ResultsSinceAMinute",
                    {"--db", "r.sqlite", "--results", "--since", "2026-12-15 10:30"},
                    results("r.sqlite", "2026-12-15T10:30:00Z")},
        OptionsCase{"ResultsSinceASecondInUtc",
                    {"--db", "r.sqlite", "--results", "--since=2028-02-29T23:59:59Z"},
                    results("r.sqlite", "2028-02-29T23:59:59Z")},
        OptionsCase{"ResultsOfPortsAsCsv",
                    {"--db", "r.sqlite", "--results", "--format", "csv", "--port", "COM2", "--port",
                     "/dev/ttyUSB0"},
                    results("r.sqlite", "", UploadOptions::ResultsFormat::Csv,
                            {"COM2", "/dev/ttyUSB0"})},
        OptionsCase{"ResultsAsJson", {"--db", "r.sqlite", "--results", "--format", "json"},
                    results("r.sqlite", "", UploadOptions::ResultsFormat::Json)},
        OptionsCase{"ResultsNeedADatabase", {"--results"},
                    action(Action::UsageError, "--results needs --db")},
        OptionsCase{"JournalNeedsADatabase", {"--journal", "j.sqlite", "a.s19"},
                    action(Action::UsageError, "--journal needs --db")},
        OptionsCase{"StationNameNeedsADatabase", {"--station-name", "s", "a.s19"},
                    action(Action::UsageError, "--station-name needs --db")},
        OptionsCase{"EmptyDatabase", {"--db", "", "a.s19"},
                    action(Action::UsageError, "--db is empty")},
        OptionsCase{"EmptyStationName", {"--db", "r.sqlite", "--station-name", "", "a.s19"},
                    action(Action::UsageError, "--station-name is empty")},
        OptionsCase{"ResultsTakeNoImage", {"--db", "r.sqlite", "--results", "a.s19"},
                    action(Action::UsageError, "--results takes no IMAGE")},
        OptionsCase{"SinceNeedsResults", {"--db", "r.sqlite", "--since", "2026-12-15", "a.s19"},
                    action(Action::UsageError, "--since needs --results")},
        OptionsCase{"FormatNeedsResults", {"--db", "r.sqlite", "--format", "csv", "a.s19"},
                    action(Action::UsageError, "--format needs --results")},
        OptionsCase{"UnknownFormat", {"--db", "r.sqlite", "--results", "--format", "xml"},
                    action(Action::UsageError, "--format takes table, csv or json, not 'xml'")},
        OptionsCase{"SinceNoDay", {"--db", "r.sqlite", "--results", "--since", "2026-02-30"},
                    action(Action::UsageError, "--since takes a UTC date such as 2026-12-15 or "
                                               "2026-12-15T10:30:00Z, not '2026-02-30'")},
        OptionsCase{"SinceNoHour", {"--db", "r.sqlite", "--results", "--since", "2026-12-15T24:00"},
                    action(Action::UsageError, "--since takes a UTC date such as 2026-12-15 or "
                                               "2026-12-15T10:30:00Z, not '2026-12-15T24:00'")},
        OptionsCase{"SinceNotADate", {"--db", "r.sqlite", "--results", "--since", "yesterday"},
                    action(Action::UsageError, "--since takes a UTC date such as 2026-12-15 or "
                                               "2026-12-15T10:30:00Z, not 'yesterday'")},
        OptionsCase{"ResultsAndPortList", {"--db", "r.sqlite", "--results", "--list-ports"},
                    action(Action::UsageError, "--list-ports and --results exclude each other")}),
    [](const ::testing::TestParamInfo<OptionsCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace pyrelle::cli
