// pyrelle-upload --station as a process: what it prints per board and in all, Enter, the
// signals that stop it, --max-boards, the ports it watches, and the command lines it refuses.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <functional>
#include <regex>
#include <sstream>
#include <thread>

#include "upload_program_fixture.h"

namespace pyrelle::test {
namespace {

// A station running as a child process: standard output and error go to files that the test
// reads while it runs; standard input is a pipe the test types into.
class StationProcess {
 public:
  StationProcess(ChildSpec spec, const fs::path& folder)
      : outPath_(folder / "station.out"), errPath_(folder / "station.err") {
    int input[2];
    if (::pipe2(input, O_CLOEXEC) != 0) throw std::system_error(errno, std::generic_category());
    typing_ = input[1];
    const int out = ::open(outPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    const int err = ::open(errPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    spec.stdinFd = input[0];
    spec.stdoutFd = out;
    spec.stderrFd = err;
    child_ = std::make_unique<ChildProcess>(spec);
    for (int fd : {input[0], out, err}) ::close(fd);
  }
  ~StationProcess() {
    if (typing_ >= 0) ::close(typing_);
  }

  std::string out() const { return readAll(outPath_); }
  std::string err() const { return readAll(errPath_); }

  // Waits (bounded) until standard output or error holds `text`.
  bool waitForOut(const std::string& text, std::chrono::milliseconds limit = 20s) const {
    return waitFor([&] { return out().find(text) != std::string::npos; }, limit);
  }
  bool waitForErr(const std::string& text, std::chrono::milliseconds limit = 20s) const {
    return waitFor([&] { return err().find(text) != std::string::npos; }, limit);
  }
  void pressEnter() const { ASSERT_EQ(::write(typing_, "\n", 1), 1); }
  void signal(int number) const { ASSERT_EQ(::kill(child_->pid(), number), 0); }

  // Its exit status, standard output and error once it ended.
  ChildResult finish() {
    ChildResult result = child_->finish(kRunLimit);
    result.out = out();
    result.err = err();
    return result;
  }

 private:
  static std::string readAll(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), {});
  }
  static bool waitFor(const std::function<bool()>& condition, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
      if (std::chrono::steady_clock::now() >= deadline) return false;
      std::this_thread::sleep_for(20ms);
    }
    return true;
  }

  fs::path outPath_;
  fs::path errPath_;
  int typing_ = -1;
  std::unique_ptr<ChildProcess> child_;
};

class StationProgramTest : public UploadProgramTest {
 protected:
  std::unique_ptr<StationProcess> station(std::vector<std::string> args,
                                          std::vector<std::pair<std::string, std::string>> env = {}) {
    args.insert(args.begin(), {"--station", "--retry-delay", "0.05"});
    args.push_back(image_);
    ChildSpec spec = uploader(std::move(args));
    spec.env.insert(spec.env.end(), env.begin(), env.end());
    return std::make_unique<StationProcess>(spec, dir_.path());
  }

  // Every line of `text` that starts with `prefix`, without it.
  static std::string linesOf(const std::string& text, const std::string& prefix) {
    std::istringstream lines(text);
    std::string line;
    std::string found;
    while (std::getline(lines, line)) {
      if (line.rfind(prefix, 0) == 0) found += line.substr(prefix.size()) + "\n";
    }
    return found;
  }

  // The lines of one board: "<time>  <port>  <serial>  <result>  <code>  <records>  <seconds>".
  static std::vector<std::smatch> boardLines(const std::string& out, std::vector<std::string>& keep) {
    static const std::regex line(
        "(\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\dZ)  (\\S+)  (\\S+)  (\\S+)  (\\S+)  "
        "(\\d+/\\d+)  (\\d+\\.\\d\\d)");
    keep.clear();
    std::istringstream lines(out);
    std::string text;
    while (std::getline(lines, text)) {
      if (std::regex_match(text, line)) keep.push_back(text);
    }
    std::vector<std::smatch> matches(keep.size());
    for (std::size_t i = 0; i < keep.size(); ++i) std::regex_match(keep[i], matches[i], line);
    return matches;
  }
};

sim::DeviceBehaviour errorAt(unsigned record, std::string code) {
  sim::DeviceBehaviour behaviour = instantDevice();
  behaviour.actions = {answerAt(record, std::move(code))};
  return behaviour;
}

TEST_F(StationProgramTest, EachBoardHasItsPrefixedLogALineAndTheRunningTotals) {
  startDevice(instantDevice(), 1);
  auto child = station({"--port", "COM*", "--max-boards", "2"});
  ASSERT_TRUE(child->waitForOut("Totals: 1 board: 1 success, 0 failed\n"));
  startDevice(errorAt(3, "e001005"), 2);
  const ChildResult result = child->finish();

  ASSERT_TRUE(result.finished);
  EXPECT_EQ(result.exitStatus, 5) << "a board failed";
  EXPECT_EQ(result.out.rfind(scanPart(), 0), 0U) << result.out;
  EXPECT_EQ(linesOf(result.out, "COM1: "),
            uploadStart("COM1") + kHandshakeTail + "Recieved: READY_TX\nTransfer successful.\n" +
                "\nResult: Success!\n");
  EXPECT_EQ(linesOf(result.out, "COM2: "),
            uploadStart("COM2") + kHandshakeTail +
                "Recieved: READY_TX\nERROR: This file is not intended for this hardware.\n"
                "\nUpload failed. Upload failed to complete and may need to be done again for "
                "device to function\nproperly.\n\nResult: failed... see above errors.\n");
  std::vector<std::string> kept;
  const auto boards = boardLines(result.out, kept);
  ASSERT_EQ(boards.size(), 2U) << result.out;
  EXPECT_EQ(boards[0][2], "COM1");
  EXPECT_EQ(boards[0][3], "-") << "no adapter serial number for a pseudo-terminal";
  EXPECT_EQ(boards[0][4], "success");
  EXPECT_EQ(boards[0][5], "s00000005");
  EXPECT_EQ(boards[0][6], "5/5");
  EXPECT_EQ(boards[1][2], "COM2");
  EXPECT_EQ(boards[1][4], "device-error");
  EXPECT_EQ(boards[1][5], "e001005");
  EXPECT_EQ(boards[1][6], "3/5");
  EXPECT_NE(result.out.find(kept[1] + "\nTotals: 2 boards: 1 success, 1 failed\n\n"
                                      "Totals: 2 boards: 1 success, 1 failed\n"),
            std::string::npos)
      << result.out;
  EXPECT_EQ(result.err,
            "pyrelle-upload: station: watching COM*; Enter re-arms the ports waiting for "
            "unplug, Ctrl-C stops\n"
            "pyrelle-upload: COM1: port appeared: " + devices_[1]->devicePath() + "\n"
            "pyrelle-upload: COM2: port appeared: " + devices_[2]->devicePath() + "\n"
            "pyrelle-upload: COM2: the device reported an error at record 3 of 5: This file is "
            "not intended for this hardware. (e001005)\n");
}

TEST_F(StationProgramTest, EnterRearmsThePortsWaitingForUnplug) {
  startDevice(instantDevice(), 1);
  auto child = station({"--port", "COM1", "--max-boards", "2"});
  ASSERT_TRUE(child->waitForOut("Totals: 1 board: 1 success, 0 failed\n"));
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(device_->uploads().size(), 1U) << "not flashed twice";
  child->pressEnter();
  const ChildResult result = child->finish();

  ASSERT_TRUE(result.finished);
  EXPECT_EQ(result.exitStatus, 0);
  EXPECT_TRUE(device_->waitForUploads(2, 5s));
  EXPECT_EQ(device_->uploads().size(), 2U);
  EXPECT_NE(result.err.find("pyrelle-upload: COM1: re-armed: waiting for a board\n"),
            std::string::npos)
      << result.err;
  EXPECT_NE(result.out.find("\nTotals: 2 boards: 2 success, 0 failed\n"), std::string::npos);
}

TEST_F(StationProgramTest, EnterWithNothingToRearmSaysSo) {
  auto child = station({"--port", "COM7"});
  ASSERT_TRUE(child->waitForErr("Ctrl-C stops\n"));
  child->pressEnter();
  ASSERT_TRUE(child->waitForErr("pyrelle-upload: no port is waiting for unplug or re-arm\n"));
  child->signal(SIGINT);
  const ChildResult result = child->finish();
  EXPECT_EQ(result.exitStatus, 130);
}

TEST_F(StationProgramTest, CtrlCEndsBusyBoardsAsInterruptedReleasesEveryPortAndPrintsTotals) {
  startDevice(sim::DeviceBehaviour{}, 1);  // paced: the sample takes many seconds
  startDevice(sim::DeviceBehaviour{}, 2);
  image_ = PYRELLE_SAMPLE_IMAGE;
  auto child = station({"--port", "COM*"});
  ASSERT_TRUE(devices_[1]->waitForRecords(3, 30s));
  ASSERT_TRUE(devices_[2]->waitForRecords(3, 30s));
  child->signal(SIGINT);
  const ChildResult result = child->finish();

  ASSERT_TRUE(result.finished);
  EXPECT_EQ(result.exitStatus, 130);
  EXPECT_TRUE(result.err.ends_with("\npyrelle-upload: interrupted\n")) << result.err;
  std::vector<std::string> kept;
  const auto boards = boardLines(result.out, kept);
  ASSERT_EQ(boards.size(), 2U) << result.out;
  for (const auto& board : boards) EXPECT_EQ(board[4], "interrupted");
  EXPECT_TRUE(result.out.ends_with("\n\nTotals: 2 boards: 0 success, 0 failed, 2 interrupted\n"))
      << result.out;
  for (int com = 1; com <= 2; ++com) {
    EXPECT_LT(devices_[com]->records().size(), 300U);
    const int line = ::open(devices_[com]->devicePath().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(line, 0);
    EXPECT_EQ(::flock(line, LOCK_EX | LOCK_NB), 0) << "COM" << com << " released";
    ::close(line);
  }
}

struct SignalRow {
  const char* name;
  int signal;
  int status;
};

class StationSignalTest : public StationProgramTest,
                          public ::testing::WithParamInterface<SignalRow> {};

TEST_P(StationSignalTest, EachStopSignalEndsAnIdleStationWithItsStatus) {
  startDevice(instantDevice(), 1);
  auto child = station({"--port", "COM*"});
  ASSERT_TRUE(child->waitForOut("Totals: 1 board"));
  child->signal(GetParam().signal);
  const ChildResult result = child->finish();
  ASSERT_TRUE(result.finished);
  EXPECT_EQ(result.exitStatus, GetParam().status);
  EXPECT_NE(result.out.find("\n\nTotals: 1 board: 1 success, 0 failed\n"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Signals, StationSignalTest,
                         ::testing::Values(SignalRow{"Hangup", SIGHUP, 129},
                                           SignalRow{"Interrupt", SIGINT, 130},
                                           SignalRow{"Terminate", SIGTERM, 143}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(StationProgramTest, MaxBoardsWithRearmAfterFlashesOneFixtureBoardThatManyTimes) {
  startDevice(instantDevice(), 1);
  auto child = station({"--port", "COM1", "--rearm-after", "0.1", "--max-boards", "3"});
  const ChildResult result = child->finish();
  ASSERT_TRUE(result.finished);
  EXPECT_EQ(result.exitStatus, 0);
  EXPECT_TRUE(device_->waitForUploads(3, 5s));
  EXPECT_EQ(device_->uploads().size(), 3U);
  EXPECT_NE(result.out.find("\n\nTotals: 3 boards: 3 success, 0 failed\n"), std::string::npos);
}

TEST_F(StationProgramTest, WithoutPortEveryListedPortIsWatchedAndTheAdapterSerialIsShown) {
  sim::DeviceSimulator& device = startDevice(instantDevice(), 4);
  // A /sys of our own in which the pseudo-terminal sits on a USB adapter.
  const fs::path root = dir_.path() / "root";
  const fs::path usb = root / "sys/devices/usb1/1-2";
  fs::create_directories(usb / "1-2:1.0");
  for (const auto& [name, text] : {std::pair{"idVendor", "0403"}, {"idProduct", "6001"},
                                   {"product", "FT232R USB UART"}, {"serial", "A50285BI"}}) {
    writeFile(usb / name, std::string(text) + "\n");
  }
  const std::string tty = fs::path(device.devicePath()).filename().string();
  fs::create_directories(root / "sys/class/tty" / tty);
  fs::create_directory_symlink(usb / "1-2:1.0", root / "sys/class/tty" / tty / "device");

  auto child = station({"--max-boards", "1"}, {{"PYRELLE_SYSROOT", root.string()}});
  const ChildResult result = child->finish();
  ASSERT_TRUE(result.finished);
  EXPECT_EQ(result.exitStatus, 0);
  EXPECT_NE(result.err.find("watching every serial port"), std::string::npos) << result.err;
  EXPECT_NE(result.err.find("pyrelle-upload: COM4: port appeared: " + device.devicePath() +
                            " (FT232R USB UART, serial A50285BI)\n"),
            std::string::npos)
      << result.err;
  std::vector<std::string> kept;
  const auto boards = boardLines(result.out, kept);
  ASSERT_EQ(boards.size(), 1U) << result.out;
  EXPECT_EQ(boards[0][2], "COM4");
  EXPECT_EQ(boards[0][3], "A50285BI");
}

TEST_F(StationProgramTest, APathPatternWatchesItsFolderAndNamesPortsByPath) {
  sim::DeviceSimulator& device = startDevice(instantDevice(), 1);
  const fs::path folder = dir_.path() / "serial";
  fs::create_directory(folder);
  // Two patterns side by side are no two names for one device.
  auto child = station({"--port", (folder / "board-*").string(), "--port", "COM9*", "--port",
                        "COM8*", "--max-boards", "1"});
  ASSERT_TRUE(child->waitForErr("Ctrl-C stops\n"));
  fs::create_symlink(folder / "nothing-here", folder / "board-1");  // leads nowhere: no port
  fs::create_symlink(device.devicePath(), folder / "other-2");      // not matched
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(device.observation().programRequests, 0U);
  fs::create_symlink(device.devicePath(), folder / "board-2");
  const ChildResult result = child->finish();
  ASSERT_TRUE(result.finished);
  EXPECT_EQ(result.exitStatus, 0);
  const std::string name = (folder / "board-2").string();
  EXPECT_NE(result.out.find(name + ": Port: " + name + ".\n"), std::string::npos) << result.out;
  EXPECT_TRUE(device.waitForUploads(1, 5s));
  EXPECT_EQ(device.uploads().size(), 1U);
}

TEST_F(StationProgramTest, DeviceTextOnATerminalIsShownNotObeyed) {
  sim::DeviceBehaviour behaviour = instantDevice();
  sim::RecordAction comment;
  comment.at = 2;
  comment.before = {"/*\x1b]0;owned\x07\x1b[2J*/"};
  behaviour.actions = {comment};
  startDevice(behaviour, 1);
  Terminal terminal;
  ChildSpec spec = uploader({"--station", "-v", "--port", "COM1", "--max-boards", "1", image_});
  spec.stdoutFd = terminal.slave();
  ChildProcess child(spec);
  terminal.closeSlave();
  terminal.startReading();
  const ChildResult result = child.finish(kRunLimit);
  const std::string shown = terminal.finishReading();
  ASSERT_TRUE(result.finished);
  EXPECT_EQ(result.exitStatus, 0);
  EXPECT_EQ(shown.find('\x1b'), std::string::npos) << shown;
  EXPECT_NE(shown.find("^[]0;owned^G^[[2J"), std::string::npos) << shown;
}

TEST_F(StationProgramTest, OnTerminalsEachArmedPortHasALiveLine) {
  sim::DeviceBehaviour silent = instantDevice();
  silent.programMode = sim::ProgramMode::Silent;
  startDevice(silent, 1);
  Terminal terminal;
  ChildSpec spec = uploader({"--station", "--port", "COM1", image_});
  spec.stdoutFd = terminal.slave();
  spec.stderrFd = terminal.slave();
  ChildProcess child(spec);
  terminal.closeSlave();
  terminal.startReading();
  ASSERT_TRUE(device_->waitUntil([](const auto& seen) { return seen.programRequests >= 1; }, 10s));
  std::this_thread::sleep_for(200ms);
  ::kill(child.pid(), SIGINT);
  const ChildResult result = child.finish(kRunLimit);
  const std::string shown = terminal.finishReading();
  ASSERT_TRUE(result.finished);
  EXPECT_EQ(result.exitStatus, 130);
  EXPECT_NE(shown.find("COM1: waiting for a board (try 1)\x1b[K"), std::string::npos) << shown;
  EXPECT_NE(shown.find("Totals: 0 boards: 0 success, 0 failed"), std::string::npos);
}

TEST_F(StationProgramTest, KilledWithSigkillItLosesNoFinishedBoardAndTriesWithoutABoardAreNoRows) {
  startDevice(instantDevice(), 1);
  startDevice(errorAt(3, "e001005"), 2);
  startDevice(sim::DeviceBehaviour{}, 3);  // 9600 baud: still going when the station is killed
  sim::DeviceBehaviour garbled = instantDevice();  // bytes that make no reply, at every try
  sim::RecordAction noReply;
  noReply.at = sim::kProgramRequest;
  noReply.answer = "~n";
  garbled.actions = {noReply};
  startDevice(garbled, 4);
  image_ = PYRELLE_SAMPLE_IMAGE;
  const std::string db = (dir_.path() / "results.sqlite").string();
  auto child = station({"--port", "COM*", "--db", db, "--station-name", "bench-7"});
  ASSERT_TRUE(child->waitForOut("Totals: 2 boards: 1 success, 1 failed\n"));
  ASSERT_TRUE(devices_[3]->waitForRecords(3, 30s));
  ASSERT_TRUE(devices_[4]->waitUntil([](const auto& seen) { return seen.programRequests >= 3; }, 10s));
  child->signal(SIGKILL);
  const ChildResult killed = child->finish();
  EXPECT_EQ(killed.exitStatus, 128 + SIGKILL);

  const ChildResult listed = run({"--db", db, "--results", "--format", "json"});
  ASSERT_EQ(listed.exitStatus, 0) << listed.err;
  const nlohmann::json rows = nlohmann::json::parse(listed.out);
  ASSERT_EQ(rows.size(), 2U) << rows.dump(1);
  std::map<std::string, nlohmann::json> byPort;
  for (const auto& row : rows) byPort[row["port"]] = row;
  EXPECT_EQ(byPort.at("COM1")["result"], "success");
  EXPECT_EQ(byPort.at("COM1")["device"], devices_[1]->devicePath());
  EXPECT_EQ(byPort.at("COM2")["result"], "device-error");
  EXPECT_EQ(byPort.at("COM2")["device_code"], "e001005");
  for (const auto& [port, row] : byPort) {
    EXPECT_EQ(row["station"], "bench-7") << port;
    EXPECT_EQ(row["attempt"], 1) << port;
  }
}

struct UsageRow {
  const char* name;
  std::vector<std::string> args;
  const char* error;
};

class StationUsageTest : public StationProgramTest,
                         public ::testing::WithParamInterface<UsageRow> {};

TEST_P(StationUsageTest, IsRefusedBeforeAnythingIsOpened) {
  std::vector<std::string> args = GetParam().args;
  args.push_back(image_);
  const ChildResult result = run(args);
  ASSERT_TRUE(result.finished);
  EXPECT_EQ(result.exitStatus, 2);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err, "pyrelle-upload: " + std::string(GetParam().error) +
                            "\nUsage: pyrelle-upload [options] IMAGE\n"
                            "Try 'pyrelle-upload --help' for more information.\n");
}

INSTANTIATE_TEST_SUITE_P(
    Rows, StationUsageTest,
    ::testing::Values(
        UsageRow{"PatternWithoutStation", {"--port", "COM*"},
                 "the pattern 'COM*' needs --station: patterns name the ports a station watches"},
        UsageRow{"PatternInAFolderPart", {"--station", "--port", "/dev/*/ttyUSB0"},
                 "the pattern '/dev/*/ttyUSB0' may have '*', '?' and '[' only after its last '/'"},
        UsageRow{"RearmAfterWithoutStation", {"--rearm-after", "5", "--port", "COM1"},
                 "--rearm-after needs --station"},
        UsageRow{"MaxBoardsWithoutStation", {"--max-boards", "5", "--port", "COM1"},
                 "--max-boards needs --station"},
        UsageRow{"RearmAfterZero", {"--station", "--rearm-after", "0"},
                 "--rearm-after takes more than 0 and at most 86400 seconds"},
        UsageRow{"RearmAfterADayAndMore", {"--station", "--rearm-after", "86401"},
                 "--rearm-after takes more than 0 and at most 86400 seconds"},
        UsageRow{"NoBoards", {"--station", "--max-boards", "0"},
                 "--max-boards takes 1 or more boards"},
        UsageRow{"ReportInStation", {"--station", "--report", "r.json"},
                 "--report is for single runs; a station keeps its results with --db"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace pyrelle::test
