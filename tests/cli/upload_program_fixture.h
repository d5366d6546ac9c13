#pragma once
// What the tests of pyrelle-upload as a process share: the test image and its texts, a temporary
// folder with a port folder, simulated devices linked as COM<n>, and a terminal on a pty.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "child_process.h"
#include "temp_dir.h"
#include "devicesim/device_simulator.h"

namespace pyrelle::test {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A run ends long before this unless something hangs; a hang fails the test instead.
inline constexpr auto kRunLimit = 60s;

// Five records (67 bytes) for a Digital TX board with a PIC, between comments and blank lines.
inline constexpr const char* kGoodImage =
    "/* test image\n"
    "   for the uploader */\n"
    "S00F0000000000030000100244454D4FB6\r\n"
    "S1130000000102030405060708090A0B0C0D0E0F74\r\n"
    "\r\n"
    "S1130010101112131415161718191A1B1C1D1E1F64\r\n"
    "S10B0020AAAAAAAAAAAAAAAA84\r\n"
    "S9030000FC\r\n";

inline const std::string kHeader = "S00F0000000000030000100244454D4FB6";
inline const std::string kRecord2 = "S1130000000102030405060708090A0B0C0D0E0F74";
inline const std::string kRecord3 = "S1130010101112131415161718191A1B1C1D1E1F64";
inline const std::string kRecord4 = "S10B0020AAAAAAAAAAAAAAAA84";
inline const std::string kEnd = "S9030000FC";

inline const std::string kFields =
    "Target HW ID: 0x00000003 (Digital TX)\n"
    "Sub Device ID: 0x00001002 (PIC)\n"
    "S-Rec Count: 5\n"
    "Total Bytes: 67\n";

inline const std::string kHandshakeTail =
    "Sent:    Initiate program upload\n"
    "Recieved: ACK\n"
    "Sent:    File header information (S0)\n";

inline const std::string kPortBox =
    "Comm port cannot be accessed. It may be in use by another application.\n";
inline const std::string kSuccessResult = "\nResult: Success!\n";
inline const std::string kFailedResult = "\nResult: failed... see above errors.\n";

inline std::string writeFile(const fs::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
  return path.string();
}

class UploadProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    portDir_ = dir_.path() / "ports";
    fs::create_directory(portDir_);
    image_ = writeFile(dir_.path() / "good.s19", kGoodImage);
  }

  // Starts a simulated device linked as COM<com> in the test's port folder.
  sim::DeviceSimulator& startDevice(sim::DeviceBehaviour behaviour, int com = 1) {
    auto& device = devices_[com];
    device = std::make_unique<sim::DeviceSimulator>(std::move(behaviour));
    device->linkAs(portDir_.string(), com);
    device->start();
    if (com == 1) device_ = device.get();
    return *device;
  }

  ChildSpec uploader(std::vector<std::string> args) const {
    ChildSpec spec;
    spec.program = PYRELLE_UPLOAD_PROGRAM;
    spec.args = std::move(args);
    spec.env = {{"PYRELLE_PORT_DIR", portDir_.string()}};
    return spec;
  }

  ChildResult run(std::vector<std::string> args) const {
    ChildProcess child(uploader(std::move(args)));
    return child.finish(kRunLimit);
  }

  enum class OnTerminal { Output, Error };
  // Runs the uploader with one of its streams on a terminal; `shown` receives all the
  // terminal got.
  ChildResult runOnTerminal(std::vector<std::string> args, OnTerminal stream,
                            std::string& shown) const;

  // The scan part of standard output for the good image.
  std::string scanPart() const { return "Opening: " + image_ + "\n" + kFields; }
  std::string uploadStart(const std::string& port, bool reboot = false) const {
    return "Opening: " + image_ + "\nPort: " + port + (reboot ? ", Reboot: True.\n" : ".\n");
  }

  TempDir dir_;
  fs::path portDir_;
  std::string image_;
  std::map<int, std::unique_ptr<sim::DeviceSimulator>> devices_;  // by COM number
  sim::DeviceSimulator* device_ = nullptr;                          // COM1's
};

inline sim::DeviceBehaviour instantDevice() {
  sim::DeviceBehaviour behaviour;
  behaviour.instant = true;
  return behaviour;
}

inline sim::RecordAction answerAt(unsigned record, std::string answer) {
  sim::RecordAction action;
  action.at = record;
  action.answer = std::move(answer);
  return action;
}

inline sim::RecordAction silentAt(unsigned record) {
  sim::RecordAction action;
  action.at = record;
  action.silent = true;
  return action;
}

inline sim::RecordAction warnAt(unsigned record, std::string warning) {
  sim::RecordAction action;
  action.at = record;
  action.before = {std::move(warning)};
  return action;
}

// A pseudo-terminal standing in for the operator's terminal; raw, so bytes arrive unchanged.
class Terminal {
 public:
  Terminal() {
    if (::openpty(&master_, &slave_, nullptr, nullptr, nullptr) != 0) {
      throw std::system_error(errno, std::generic_category(), "openpty");
    }
    ::fcntl(master_, F_SETFD, FD_CLOEXEC);
    ::fcntl(slave_, F_SETFD, FD_CLOEXEC);
    termios raw{};
    ::tcgetattr(slave_, &raw);
    ::cfmakeraw(&raw);
    ::tcsetattr(slave_, TCSANOW, &raw);
    winsize size{};
    size.ws_col = 100;
    size.ws_row = 24;
    ::ioctl(slave_, TIOCSWINSZ, &size);
  }
  ~Terminal() {
    closeSlave();
    ::close(master_);
  }
  int slave() const { return slave_; }
  // Once the child has its copy: the master then sees the end when the child ends.
  void closeSlave() {
    if (slave_ >= 0) ::close(slave_);
    slave_ = -1;
  }
  // Collects on its own thread, so the child never blocks on a full terminal.
  void startReading() {
    reader_ = std::thread([this] { text_ = drainPty(master_, kRunLimit); });
  }
  std::string finishReading() {
    reader_.join();
    return text_;
  }

 private:
  int master_ = -1;
  int slave_ = -1;
  std::thread reader_;
  std::string text_;
};

inline ChildResult UploadProgramTest::runOnTerminal(std::vector<std::string> args,
                                                   OnTerminal stream, std::string& shown) const {
  Terminal terminal;
  ChildSpec spec = uploader(std::move(args));
  (stream == OnTerminal::Output ? spec.stdoutFd : spec.stderrFd) = terminal.slave();
  ChildProcess child(spec);
  terminal.closeSlave();
  terminal.startReading();
  const ChildResult result = child.finish(kRunLimit);
  shown = terminal.finishReading();
  return result;
}

}  // namespace pyrelle::test
