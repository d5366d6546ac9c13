// pyrelle-station's command line: the station's options with their meanings, the image optional.

#include "station_window/station_window_options.h"

#include <gtest/gtest.h>

namespace pyrelle::station_window {
namespace {

using Action = StationWindowOptions::Action;

// One command line and what must come of it. A case that ends in an error, the help or the version
// has no options worth checking and leaves check null.
struct OptionsCase {
  const char* name;
  std::vector<std::string> args;
  Action action;
  // The whole message, compared word for word; empty when the command line is accepted.
  std::string error;
  std::function<void(const cli::UploadOptions&)> check;
};

// GoogleTest finds this by the argument's type, so it must stay in the same namespace as
// OptionsCase. A failing case is then printed by its name instead of its bytes.
void PrintTo(const OptionsCase& c, std::ostream* os) { *os << c.name; }

class StationWindowOptionsTest : public ::testing::TestWithParam<OptionsCase> {};

TEST_P(StationWindowOptionsTest, ParsesTheCommandLine) {
  const OptionsCase& c = GetParam();
  const StationWindowOptions options = parseStationWindowOptions(c.args);
  EXPECT_EQ(options.action, c.action);
  EXPECT_EQ(options.error, c.error);
  // A function made from nullptr is empty, and calling it would throw.
  if (c.check) c.check(options.station);
}

// The last argument turns each case's name into part of its test's name, so names must be unique
// and made of letters and digits only.
INSTANTIATE_TEST_SUITE_P(
    CommandLines, StationWindowOptionsTest,
    ::testing::Values(
        OptionsCase{"NoImageNoPort", {}, Action::Run, "",
                    [](const cli::UploadOptions& o) {
                      EXPECT_TRUE(o.imagePath.empty());
                      EXPECT_TRUE(o.ports.empty());
                      // Set although no argument asks for it: this parser's options are those of a
                      // station from the start.
                      EXPECT_TRUE(o.station);
                    }},
        OptionsCase{"EverythingAStationTakes",
                    {"--port", "COM3", "--port=/dev/ttyUSB*", "--expect-target", "3",
                     "--expect-subdevice", "0x1002", "--reboot", "--attempts", "3",
                     "--retry-delay", "0.5", "--rearm-after", "20", "-v", "app.s19"},
                    Action::Run, "",
                    [](const cli::UploadOptions& o) {
                      EXPECT_EQ(o.imagePath, "app.s19");
                      // ASSERT, because the lines below index both entries. The two ports are
                      // given in both spellings, "--port X" and "--port=X", and must keep their
                      // order.
                      ASSERT_EQ(o.ports.size(), 2U);
                      EXPECT_EQ(o.ports[0].number, 3);
                      // The star makes the path a pattern, which is kept as typed instead of being
                      // expanded while parsing.
                      EXPECT_TRUE(o.ports[1].pattern);
                      EXPECT_EQ(o.ports[1].devicePath, "/dev/ttyUSB*");
                      EXPECT_EQ(o.expectTarget, 3U);
                      // Targets and subdevices are read as hexadecimal with or without 0x, so this
                      // is 4098 in decimal.
                      EXPECT_EQ(o.expectSubdevice, 0x1002U);
                      EXPECT_TRUE(o.reboot);
                      EXPECT_EQ(o.attempts, 3);
                      // Exact comparison works here because 0.5 has an exact binary form.
                      EXPECT_EQ(o.retryDelaySeconds, 0.5);
                      EXPECT_EQ(o.rearmAfterSeconds, 20.0);
                      EXPECT_TRUE(o.verbose);
                    }},
        OptionsCase{"WhereTheResultsGo",
                    {"--db", "postgresql://line/results", "--journal", "j.sqlite",
                     "--station-name", "bench-2"},
                    Action::Run, "",
                    [](const cli::UploadOptions& o) {
                      EXPECT_EQ(o.dbTarget, "postgresql://line/results");
                      EXPECT_EQ(o.journalPath, "j.sqlite");
                      EXPECT_EQ(o.stationName, "bench-2");
                    }},
        OptionsCase{"ANameWithoutResults", {"--station-name", "bench-2"}, Action::UsageError,
                    "--station-name needs --db", nullptr},
        OptionsCase{"Help", {"--port", "COM0", "--help"}, Action::Help, "", nullptr},
        OptionsCase{"Version", {"--version"}, Action::Version, "", nullptr},
        OptionsCase{"ThePortsRulesAreTheStations", {"--port", "COM0"}, Action::UsageError,
                    "--port takes COM1 to COM512 or a device path such as /dev/ttyUSB0, not 'COM0'",
                    nullptr},
        OptionsCase{"TheGuardsRulesAreTheStations", {"--expect-target", "xyz"},
                    Action::UsageError,
                    "--expect-target takes 1 to 8 hexadecimal digits, not 'xyz'", nullptr},
        OptionsCase{"AWindowHasNoReport", {"--report", "r.json", "app.s19"}, Action::UsageError,
                    "The following argument was not expected: --report", nullptr},
        OptionsCase{"NorAnEnd", {"--max-boards", "4"}, Action::UsageError,
                    "The following argument was not expected: --max-boards", nullptr},
        OptionsCase{"TwoImages", {"a.s19", "b.s19"}, Action::UsageError,
                    "more than one IMAGE given", nullptr},
        OptionsCase{"AnOptionTwice", {"--attempts", "2", "--attempts", "3"}, Action::UsageError,
                    "--attempts is given twice", nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(StationWindowOptionsTest, HelpNamesEveryOptionItTakes) {
  const std::string help = stationWindowUsageText();
  // Kept by hand: an option added to the parser is checked only once it is listed here too.
  for (const char* option : {"--port", "--db", "--journal", "--station-name", "--expect-target", "--expect-subdevice", "--reboot",
                             "--attempts", "--retry-delay", "--rearm-after", "--verbose",
                             "--help", "--version"}) {
    EXPECT_NE(help.find(option), std::string::npos) << option;
  }
}

}  // namespace
}  // namespace pyrelle::station_window
