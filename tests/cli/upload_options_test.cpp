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
  options.hasPort = !portName.empty();
  options.portName = std::move(portName);
  options.portNumber = portNumber;
  options.devicePath = std::move(devicePath);
  options.verbose = verbose;
  options.reboot = reboot;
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
  EXPECT_EQ(got.hasPort, want.hasPort);
  EXPECT_EQ(got.portName, want.portName);
  EXPECT_EQ(got.portNumber, want.portNumber);
  EXPECT_EQ(got.devicePath, want.devicePath);
  EXPECT_EQ(got.verbose, want.verbose);
  EXPECT_EQ(got.reboot, want.reboot);
}

INSTANTIATE_TEST_SUITE_P(
    CommandLines, UploadOptionsTest,
    ::testing::Values(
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
        OptionsCase{"Help", {"--help"}, action(Action::Help)},
        OptionsCase{"HelpWinsOverErrors", {"--bogus", "--help"}, action(Action::Help)},
        OptionsCase{"Version", {"--version", "app.s19"}, action(Action::Version)},
        OptionsCase{"NoImage", {"--port", "COM1"}, action(Action::UsageError, "no IMAGE given")},
        OptionsCase{"TwoImages", {"a.s19", "b.s19"},
                    action(Action::UsageError, "more than one IMAGE given")},
        OptionsCase{"EmptyImage", {""}, action(Action::UsageError, "the IMAGE name is empty")},
        OptionsCase{"UnknownOption", {"-x", "a.s19"},
                    action(Action::UsageError, "unknown option -x")},
        OptionsCase{"PortWithoutValue", {"a.s19", "--port"},
                    action(Action::UsageError, "option --port needs a value")},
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
                                               "as /dev/ttyUSB0, not 'ttyUSB0'")}),
    [](const ::testing::TestParamInfo<OptionsCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace pyrelle::cli
