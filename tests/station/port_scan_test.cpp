// What a station finds in the port folder: COM links that lead to a terminal are ports, and a
// link that goes while it is looked at is gone, never taken for another device.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "station/port_sighting.h"
#include "temp_dir.h"

namespace pyrelle::test {
namespace {

namespace fs = std::filesystem;

class PortScanTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("PYRELLE_PORT_DIR", dir_.c_str(), 1);
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master_, 0);
    ASSERT_EQ(::grantpt(master_), 0);
    ASSERT_EQ(::unlockpt(master_), 0);
    terminal_ = ::ptsname(master_);
  }
  void TearDown() override {
    if (master_ >= 0) ::close(master_);
    ::unsetenv("PYRELLE_PORT_DIR");
  }

  static std::vector<station::PortSighting> scan(const std::string& pattern) {
    cli::PortChoice choice;
    choice.name = pattern;
    choice.pattern = true;
    return station::scanPorts({choice}, {});
  }

  TempDir folder_;
  const fs::path& dir_ = folder_.path();
  int master_ = -1;
  std::string terminal_;
};

TEST_F(PortScanTest, OnlyLinksThatLeadToATerminalArePorts) {
  fs::create_symlink(terminal_, dir_ / "COM3");
  fs::create_symlink(dir_ / "nowhere", dir_ / "COM4");
  std::ofstream(dir_ / "plain") << "not a terminal";
  fs::create_symlink(dir_ / "plain", dir_ / "COM5");
  fs::create_symlink(terminal_, dir_ / "COM0");

  const auto found = scan("COM*");
  ASSERT_EQ(found.size(), 1U);
  EXPECT_EQ(found[0].port.name, "COM3");
  EXPECT_EQ(found[0].port.number, 3);
  EXPECT_EQ(found[0].device, fs::canonical(terminal_).string());
}

// Unplugging races the scan: whatever a scan sees of COM3 must be its terminal, or nothing.
// A port seen under another device counts as unplugged and plugged again, and is armed.
TEST_F(PortScanTest, APortUnpluggedWhileItIsScannedIsGoneNotAnotherDevice) {
  const fs::path link = dir_ / "COM3";
  const std::string device = fs::canonical(terminal_).string();
  std::atomic<bool> done{false};
  std::thread plugger([&] {
    while (!done) {
      std::error_code ignored;
      fs::create_symlink(terminal_, link, ignored);
      fs::remove(link, ignored);
    }
  });
  int seen = 0;
  int strangers = 0;
  std::string stranger;
  for (int i = 0; i < 20000; ++i) {
    for (const auto& sighting : scan("COM*")) {
      ++seen;
      if (sighting.device != device) {
        ++strangers;
        stranger = sighting.device;
      }
    }
  }
  done = true;
  plugger.join();
  EXPECT_EQ(strangers, 0) << "seen as " << stranger;
  EXPECT_GT(seen, 0) << "the link was never seen: the race was not run";
}

}  // namespace
}  // namespace pyrelle::test
