// pyrelle-upload on a production line: several simulated devices at once, results told apart
// by exit status and JSON report, retries, the image guard and the port listing.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <functional>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "upload_program_fixture.h"

namespace pyrelle::test {
namespace {

using nlohmann::json;

// In sending order. Tests compare a device's whole list with this one, or with its first records
// where an upload stops early.
const std::vector<std::string> kImageRecords = {kHeader, kRecord2, kRecord3, kRecord4, kEnd};

// Standard output after the scan part, split by port prefix; lines without one (the summary
// table) go under "".
std::map<std::string, std::string> linesByPort(const std::string& text,
                                               const std::vector<std::string>& ports) {
  // A port without a line gets no entry, so the tests' at() throws, and fails the test, when a
  // port has printed nothing.
  std::map<std::string, std::string> byPort;
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    std::string owner;
    for (const std::string& port : ports) {
      // The ": " is part of the match, which keeps COM1 from claiming the lines of COM10. "COM2:
      // Recieved: ACK" is filed under COM2 as "Recieved: ACK": the port's length plus 2 characters
      // are cut.
      if (line.rfind(port + ": ", 0) == 0) {
        owner = port;
        line.erase(0, port.size() + 2);
        break;
      }
    }
    // std::getline drops the newline, so it is put back. The lines of one port keep their order
    // while those of different ports may interleave freely.
    byPort[owner] += line + "\n";
  }
  return byPort;
}

// Adds to the upload fixture what the tests here share: the expected log of a good upload,
// standard output without its scan part, and the parsed report.
class ProductionLineTest : public UploadProgramTest {
 protected:
  // The log of one successful attempt as standard output shows it, without a port prefix. It ends
  // in kSuccessResult, which the log in the JSON report does not have.
  std::string successLog(const std::string& port) const {
    return uploadStart(port) + kHandshakeTail + "Recieved: READY_TX\nTransfer successful.\n" +
           kSuccessResult;
  }
  // What follows the scan part on standard output.
  std::string afterScan(const ChildResult& result) const {
    // Has to be EXPECT: the ASSERT macros return without a value and do not compile in a function
    // that returns a string.
    EXPECT_EQ(result.out.rfind(scanPart(), 0), 0U) << result.out;
    // The cut is clamped to the output's length, because substr throws when it starts beyond the
    // end. Output shorter than the scan part gives an empty string after the failed check above.
    return result.out.substr(std::min(result.out.size(), scanPart().size()));
  }
  // A missing or malformed report makes json::parse throw, which GoogleTest records as a failure
  // of the test.
  json readReport(const fs::path& path) const {
    std::ifstream file(path);
    return json::parse(file);
  }
};

TEST_F(ProductionLineTest, SeveralDevicesAtOnceAllSucceedWithPrefixedLogsAndASummary) {
  // The second argument is the COM number and also the index into devices_, so devices_[2] is the
  // device behind COM2.
  for (int com = 1; com <= 3; ++com) startDevice(instantDevice(), com);

  const ChildResult result = run({"--port", "COM1", "--port", "COM2", "--port", "COM3", image_});

  ASSERT_TRUE(result.finished);
  EXPECT_EQ(result.exitStatus, 0);
  EXPECT_EQ(result.err, "");
  // How the three uploads interleave is not fixed, so each port's lines are compared on their own.
  const auto byPort = linesByPort(afterScan(result), {"COM1", "COM2", "COM3"});
  for (const std::string port : {"COM1", "COM2", "COM3"}) {
    EXPECT_EQ(byPort.at(port), successLog(port)) << port;
  }
  // regex_match has to cover the whole text, so an unprefixed line other than the table fails the
  // test. The pattern starts with the empty line above the table, which linesByPort files under ""
  // as well. Only the seconds vary from run to run.
  const std::regex table(
      "\nPort  Result   Records  Device code  Seconds\n"
      "COM1  success  5/5      s00000005    [0-9]+\\.[0-9]{2}\n"
      "COM2  success  5/5      s00000005    [0-9]+\\.[0-9]{2}\n"
      "COM3  success  5/5      s00000005    [0-9]+\\.[0-9]{2}\n");
  EXPECT_TRUE(std::regex_match(byPort.at(""), table)) << byPort.at("");
  for (int com = 1; com <= 3; ++com) EXPECT_EQ(devices_[com]->records(), kImageRecords);
}

// Success, a device error at record 3, silence after the last record, and a missing port.
TEST_F(ProductionLineTest, MixedEndingsGiveStatus5AndEachPortsOwnResultInSummaryAndReport) {
  // COM1 to COM3 get a device each; COM4 gets none, so its name does not exist in the port folder
  // and opening it fails with ENOENT.
  startDevice(instantDevice(), 1);
  sim::DeviceBehaviour refusing = instantDevice();
  refusing.actions = {answerAt(3, "e001005")};
  startDevice(refusing, 2);
  sim::DeviceBehaviour silent = instantDevice();
  // Silence after the end record, not before it: all five records go out, so COM3 counts 5/5 and
  // still ends as no-answer.
  silent.actions = {silentAt(sim::kEndRecord)};
  startDevice(silent, 3);
  const fs::path report = dir_.path() / "report.json";

  const ChildResult result = run({"--report", report.string(), "--port", "COM1", "--port",
                                  "COM2", "--port", "COM3", "--port", "COM4", image_});

  ASSERT_TRUE(result.finished);
  // The ports end with 0, 1, 3 and 4 of their own. With success and failures mixed, the run as a
  // whole gives 5.
  EXPECT_EQ(result.exitStatus, 5);
  const auto byPort = linesByPort(afterScan(result), {"COM1", "COM2", "COM3", "COM4"});
  // Only COM1 and COM4 have their whole logs compared here. COM2 and COM3 are checked through the
  // table, the messages and the report.
  EXPECT_EQ(byPort.at("COM1"), successLog("COM1"));
  EXPECT_EQ(byPort.at("COM4"), uploadStart("COM4") + "Unable to open port COM4\n" + kFailedResult);
  // The records column counts what was sent, including the record that was refused: COM2 shows
  // 3/5. A dash stands where the device gave no code.
  const std::regex table(
      "\nPort  Result        Records  Device code  Seconds\n"
      "COM1  success       5/5      s00000005    [0-9.]+\n"
      "COM2  device-error  3/5      e001005      [0-9.]+\n"
      "COM3  no-answer     5/5      -            [0-9.]+\n"
      "COM4  port-error    0/5      -            [0-9.]+\n");
  EXPECT_TRUE(std::regex_match(byPort.at(""), table)) << byPort.at("");
  // Each device received exactly the image, or exactly up to where it failed.
  EXPECT_EQ(devices_[1]->records(), kImageRecords);
  // The first three entries: the record answered with the error was received, and nothing came
  // after it.
  EXPECT_EQ(devices_[2]->records(),
            std::vector<std::string>(kImageRecords.begin(), kImageRecords.begin() + 3));
  EXPECT_EQ(devices_[3]->records(), kImageRecords);
  // Operator messages name the port, the device behind it and the record.
  const std::string com4 = (portDir_ / "COM4").string();
  // Searched for rather than compared whole, since standard error carries the messages of several
  // ports. With more than one port, the system's error and the text after it both get the port's
  // prefix.
  EXPECT_NE(result.err.find("COM4: " + com4 + ": " + std::system_category().message(ENOENT) +
                            "\nCOM4: " + kPortBox),
            std::string::npos)
      << result.err;
  EXPECT_NE(result.err.find("pyrelle-upload: COM2: the device reported an error at record 3 of "
                            "5: This file is not intended for this hardware. (e001005)\n"),
            std::string::npos)
      << result.err;

  const json doc = readReport(report);
  EXPECT_EQ(doc["tool"]["name"], "pyrelle-upload");
  EXPECT_TRUE(std::regex_match(doc["tool"]["version"].get<std::string>(),
                               std::regex("[0-9]+\\.[0-9]+\\.[0-9]+")));
  const std::regex iso("[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}Z");
  EXPECT_TRUE(std::regex_match(doc["started"].get<std::string>(), iso));
  EXPECT_TRUE(std::regex_match(doc["ended"].get<std::string>(), iso));
  // The format checked above has fixed width and runs from year to second, so comparing the
  // strings compares the times. Equal is allowed: a short run can start and end within one second.
  EXPECT_LE(doc["started"].get<std::string>(), doc["ended"].get<std::string>());
  EXPECT_EQ(doc["exit_status"], 5);
  EXPECT_EQ(doc["image"]["path"], image_);
  // sha256sum of kGoodImage's bytes.
  EXPECT_EQ(doc["image"]["sha256"],
            "97b4750aa33736c6b4d3229ac1d2defc8cb8b6ecf23e577dce355bfff5554f85");
  EXPECT_EQ(doc["image"]["target_id"], "0x00000003 (Digital TX)");
  EXPECT_EQ(doc["image"]["subdevice_id"], "0x00001002 (PIC)");
  EXPECT_EQ(doc["image"]["records"], 5);
  EXPECT_EQ(doc["image"]["bytes"], 67);

  // One expected entry of the report's "ports" array.
  struct Want {
    std::string port, result;
    int status;
    // Of type json so that it can hold a string or null; the nullptr entries below become JSON
    // null, for ports whose device sent no code.
    json code;
    std::string message;
    int records;
  };
  // In the order of the --port options, since the loop below matches entries by index.
  const std::vector<Want> wants = {
      {"COM1", "success", 0, sim::successReport(5), "Transfer successful.", 5},
      {"COM2", "device-error", 1, "e001005",
       "Upload failed. Upload failed to complete and may need to be done again for device to "
       "function properly.",
       3},
      {"COM3", "no-answer", 3, nullptr,
       "Upload timed out. Upload may need to be done again for device to function properly.", 5},
      {"COM4", "port-error", 4, nullptr, "Unable to open port COM4", 0},
  };
  // Must be an ASSERT: the loop indexes a const array by the size of `wants`, and reading past the
  // end of a const json array is undefined.
  ASSERT_EQ(doc["ports"].size(), wants.size());
  for (std::size_t i = 0; i < wants.size(); ++i) {
    const json& port = doc["ports"][i];
    const Want& want = wants[i];
    SCOPED_TRACE(want.port);
    EXPECT_EQ(port["port"], want.port);
    // The device behind the COM link; a missing port keeps the link's own path.
    EXPECT_EQ(port["device"], i < 3 ? devices_[static_cast<int>(i) + 1]->devicePath()
                                    : (portDir_ / want.port).string());
    EXPECT_EQ(port["result"], want.result);
    // The port's own status, as a run with that port alone would return it; the combined 5 stands
    // only at the top of the report.
    EXPECT_EQ(port["exit_status"], want.status);
    EXPECT_EQ(port["device_code"], want.code);
    EXPECT_EQ(port["records_sent"], want.records);
    EXPECT_EQ(port["attempts"], 1);
    // Wide bounds, as the time depends on the machine; the exact lower limit for the silent device
    // is checked after the loop.
    EXPECT_GE(port["seconds"].get<double>(), 0.0);
    EXPECT_LT(port["seconds"].get<double>(), 30.0);
    const std::string log = port["log"];
    EXPECT_EQ(log.rfind(uploadStart(want.port), 0), 0U) << log;
    // The message is the log's closing line (a wrapped one joined).
    EXPECT_EQ(port["message"], want.message);
  }
  // Equals successLog("COM1") without its closing kSuccessResult: the report keeps the log, while
  // the result text is for standard output.
  EXPECT_EQ(doc["ports"][0]["log"], uploadStart("COM1") + kHandshakeTail +
                                        "Recieved: READY_TX\nTransfer successful.\n");
  // The silent device made its port wait out the 5-second reply limit.
  EXPECT_GE(doc["ports"][2]["seconds"].get<double>(), 5.0);
}

// COM1 is a link to the device path given as the second port, so the names differ while the device
// is the same. The check must resolve links; comparing the names would miss it.
TEST_F(ProductionLineTest, OneDeviceUnderTwoNamesIsAUsageError) {
  sim::DeviceSimulator& device = startDevice(instantDevice());

  const ChildResult result = run({"--port", "COM1", "--port", device.devicePath(), image_});

  ASSERT_TRUE(result.finished);
  EXPECT_EQ(result.exitStatus, 2);
  // Not even the scan part is printed: the ports are compared before the image is reported on.
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err.rfind("pyrelle-upload: the ports COM1 and " + device.devicePath() +
                                 " are the same device (" + device.devicePath() + ")\nUsage: ",
                             0),
            0U)
      << result.err;
  // Empty means that not a single byte reached the device, handshake included.
  EXPECT_EQ(device.rawReceived(), "");
}

TEST_F(ProductionLineTest, CtrlCStopsEveryUploadAndReleasesEveryPort) {
  startDevice(sim::DeviceBehaviour{}, 1);  // paced: the sample takes many seconds
  startDevice(sim::DeviceBehaviour{}, 2);
  const fs::path report = dir_.path() / "report.json";
  // Started as a child of its own instead of through run(), because the signal has to be sent
  // while the uploads are going on.
  ChildProcess child(uploader(
      {"--report", report.string(), "--port", "COM1", "--port", "COM2", PYRELLE_SAMPLE_IMAGE}));
  // Both devices must be past the handshake and into the records before the signal. Sent earlier,
  // it could arrive before an upload had begun, and the test would not show an upload being cut
  // off.
  ASSERT_TRUE(devices_[1]->waitForRecords(3, 30s));
  ASSERT_TRUE(devices_[2]->waitForRecords(3, 30s));
  ASSERT_EQ(::kill(child.pid(), SIGINT), 0);
  const ChildResult result = child.finish(kRunLimit);

  ASSERT_TRUE(result.finished);
  // 130 is the shell convention for a program ended by SIGINT: 128 plus signal number 2.
  EXPECT_EQ(result.exitStatus, 130);
  EXPECT_NE(result.err.find("pyrelle-upload: interrupted\n"), std::string::npos) << result.err;
  // The report is written after an interruption too, with a result for both ports.
  const json doc = readReport(report);
  EXPECT_EQ(doc["exit_status"], 130);
  for (int com = 1; com <= 2; ++com) {
    EXPECT_EQ(doc["ports"][com - 1]["result"], "interrupted");
    EXPECT_EQ(doc["ports"][com - 1]["exit_status"], 130);
    // An upper bound and not an exact number, since the record at which the stop takes effect
    // varies.
    EXPECT_LT(devices_[com]->records().size(), 300U);
    // Released: the lock can be had at once.
    const int line = ::open(devices_[com]->devicePath().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(line, 0);
    // LOCK_NB makes flock fail at once, instead of waiting, if another open of the device still
    // holds the lock.
    EXPECT_EQ(::flock(line, LOCK_EX | LOCK_NB), 0) << "COM" << com;
    ::close(line);
  }
}

// ---- the exit-status table, one port ---------------------------------------------------------

struct StatusRow {
  const char* name;
  int status;
  const char* result;  // the report's word for the port; nullptr: no port ran
  // Prepares the simulated devices before the run. It takes the base fixture because
  // ExitStatusTableTest is declared after this struct; the rows cast back to it.
  std::function<void(ProductionLineTest&)> devices;
  // Passed as one --port option each. A port without a started device is how a row gets a port
  // error.
  std::vector<std::string> ports;
  // Further options, placed after the ports and before the image.
  std::vector<std::string> extra;
};

void PrintTo(const StatusRow& row, std::ostream* os) { *os << row.name; }

// Makes startDevice reachable for the rows: their lambdas are not members of the fixture, so they
// need a public method.
class ExitStatusTableTest : public ProductionLineTest,
                            public ::testing::WithParamInterface<StatusRow> {
 public:
  void startDeviceFor(sim::DeviceBehaviour behaviour) { startDevice(std::move(behaviour)); }
};

TEST_P(ExitStatusTableTest, TheStatusAndTheReportTellTheResult) {
  const StatusRow& row = GetParam();
  // Devices have to be up before the program starts, or their ports would not exist when it opens
  // them.
  row.devices(*this);
  // "-" sends the report to standard output, which moves the log to standard error. This is why
  // the scan part is looked for in result.err at the end.
  std::vector<std::string> args = {"--report", "-"};
  for (const std::string& port : row.ports) args.insert(args.end(), {"--port", port});
  args.insert(args.end(), row.extra.begin(), row.extra.end());
  args.push_back(image_);

  const ChildResult result = run(args);

  ASSERT_TRUE(result.finished);
  EXPECT_EQ(result.exitStatus, row.status);
  // The report has standard output to itself; the log went to standard error.
  const json doc = json::parse(result.out);
  EXPECT_EQ(doc["exit_status"], row.status);
  // Looks at the first port only. In SomeFailed5 that is COM1, a success, while the status of 5
  // comes from COM2, which has no device.
  if (row.result != nullptr) {
    ASSERT_FALSE(doc["ports"].empty());
    EXPECT_EQ(doc["ports"][0]["result"], row.result);
  } else {
    EXPECT_TRUE(doc["ports"].empty());
  }
  EXPECT_EQ(result.err.rfind(scanPart(), 0), 0U) << result.err;
}

INSTANTIATE_TEST_SUITE_P(
    Rows, ExitStatusTableTest,
    ::testing::Values(
        StatusRow{"Success0", 0, "success",
                  [](ProductionLineTest& t) {
                    // The cast is valid because the object handed to the lambda is the running
                    // TEST_P instance, which derives from ExitStatusTableTest.
                    static_cast<ExitStatusTableTest&>(t).startDeviceFor(instantDevice());
                  },
                  {"COM1"}, {}},
        StatusRow{"DeviceError1", 1, "device-error",
                  [](ProductionLineTest& t) {
                    sim::DeviceBehaviour deny = instantDevice();
                    // A refusal is an answer, so it counts as a device error with status 1;
                    // Silent, further down, gives no answer and status 3.
                    deny.programMode = sim::ProgramMode::Deny;
                    static_cast<ExitStatusTableTest&>(t).startDeviceFor(deny);
                  },
                  {"COM1"}, {}},
        StatusRow{"GuardUsage2", 2, nullptr,
                  [](ProductionLineTest& t) {
                    // The device is present and would accept the upload, so the status of 2 can
                    // only come from the guard: the image is for target 3 and 4 is expected.
                    static_cast<ExitStatusTableTest&>(t).startDeviceFor(instantDevice());
                  },
                  {"COM1"}, {"--expect-target", "4"}},
        StatusRow{"NoAnswer3", 3, "no-answer",
                  [](ProductionLineTest& t) {
                    sim::DeviceBehaviour silent = instantDevice();
                    silent.programMode = sim::ProgramMode::Silent;
                    static_cast<ExitStatusTableTest&>(t).startDeviceFor(silent);
                  },
                  {"COM1"}, {}},
        StatusRow{"PortError4", 4, "port-error", [](ProductionLineTest&) {}, {"COM1"}, {}},
        StatusRow{"SomeFailed5", 5, "success",
                  [](ProductionLineTest& t) {
                    // Starts COM1 alone although the row asks for COM2 too, so one port succeeds
                    // and the other cannot be opened.
                    static_cast<ExitStatusTableTest&>(t).startDeviceFor(instantDevice());
                  },
                  {"COM1", "COM2"}, {}}),
    [](const ::testing::TestParamInfo<StatusRow>& info) { return std::string(info.param.name); });

// ---- retries -------------------------------------------------------------------------------

TEST_F(ProductionLineTest, ADeviceSilentAtFirstIsTriedAgainFromTheHandshake) {
  sim::DeviceBehaviour late = instantDevice();
  sim::RecordAction silentFirst;
  silentFirst.at = sim::kProgramRequest;
  // Limits the silence to the first upload. The second request is answered as normal, so attempt 2
  // succeeds.
  silentFirst.upload = 1;
  silentFirst.silent = true;
  late.actions = {silentFirst};
  sim::DeviceSimulator& device = startDevice(late);
  const fs::path report = dir_.path() / "report.json";

  const ChildResult result = run({"--attempts", "3", "--retry-delay", "0.2", "--report",
                                  report.string(), "--port", "COM1", image_});

  ASSERT_TRUE(result.finished);
  EXPECT_EQ(result.exitStatus, 0);
  EXPECT_EQ(result.err, "pyrelle-upload: COM1: no-answer on attempt 1 of 3; trying again in 0.2 s\n");
  // The complete log of the failed first attempt, up to its own failed result. The second attempt
  // then prints its log from uploadStart on, so the expected output is two whole logs in a row.
  const std::string timedOut = uploadStart("COM1") +
                               "Sent:    Initiate program upload\n"
                               "ERROR: Initial request timed out!\n" +
                               kFailedResult;
  EXPECT_EQ(afterScan(result), timedOut + successLog("COM1"));
  // One request per attempt, which shows that the retry began with the handshake again.
  EXPECT_EQ(device.observation().programRequests, 2U);
  // The image arrives just once, because the first attempt got no further than the program
  // request.
  EXPECT_EQ(device.records(), kImageRecords);
  // Counts the attempts made, not those allowed: 2 of 3.
  EXPECT_EQ(readReport(report)["ports"][0]["attempts"], 2);
}

// No board ever answers the port: the run gives up after exactly the attempts asked for.
TEST_F(ProductionLineTest, EveryAttemptAskedForIsMadeBeforeGivingUp) {
  // No device is started, so COM7 does not exist in the port folder.
  const fs::path report = dir_.path() / "report.json";
  const std::string com7 = (portDir_ / "COM7").string();

  const ChildResult result = run({"--attempts", "3", "--retry-delay", "0", "--report",
                                  report.string(), "--port", "COM7", image_});

  ASSERT_TRUE(result.finished);
  EXPECT_EQ(result.exitStatus, 4);
  // What one failed attempt prints. With a single port the system's error has no "COM7: " in
  // front, unlike in a run with several ports.
  const std::string failed = com7 + ": " + std::system_category().message(ENOENT) + "\n" + kPortBox;
  // Three failures but two notices: "trying again" follows an attempt only if another one comes
  // after it.
  EXPECT_EQ(result.err, failed + "pyrelle-upload: COM7: port-error on attempt 1 of 3; trying again in 0 s\n" +
                            failed + "pyrelle-upload: COM7: port-error on attempt 2 of 3; trying again in 0 s\n" +
                            failed);
  EXPECT_EQ(readReport(report)["ports"][0]["attempts"], 3);
}

// No-answer and port-error lead to a further attempt, while an error reported by the device is
// final. Three attempts are allowed here, yet the device sees one program request and no notice of
// a retry is printed.
TEST_F(ProductionLineTest, ADeviceErrorIsNeverTriedAgain) {
  sim::DeviceBehaviour deny = instantDevice();
  deny.programMode = sim::ProgramMode::Deny;
  sim::DeviceSimulator& device = startDevice(deny);

  const ChildResult result =
      run({"--attempts", "3", "--retry-delay", "0", "--port", "COM1", image_});

  ASSERT_TRUE(result.finished);
  EXPECT_EQ(result.exitStatus, 1);
  EXPECT_EQ(result.err, "pyrelle-upload: COM1: the device refused program mode\n");
  EXPECT_EQ(device.observation().programRequests, 1U);
}

// ---- the guard -----------------------------------------------------------------------------

struct GuardCase {
  const char* name;
  std::string image;  // empty: the good image
  // Options given to the program ahead of the port and the image.
  std::vector<std::string> expect;
  // The middle part of the message; the test adds the program's name in front and "; nothing was
  // sent" behind.
  std::string err;
};

void PrintTo(const GuardCase& c, std::ostream* os) { *os << c.name; }

class GuardTest : public ProductionLineTest, public ::testing::WithParamInterface<GuardCase> {};

TEST_P(GuardTest, RefusesBeforeTheDeviceSeesAByte) {
  // The device is there and willing, so an empty rawReceived() at the end proves that the program
  // held back, not that the port was missing.
  sim::DeviceSimulator& device = startDevice(instantDevice());
  // A case with its own image gets it as a file in the temporary folder, and the path is passed on
  // the command line.
  const std::string image =
      GetParam().image.empty() ? image_ : writeFile(dir_.path() / "other.s19", GetParam().image);
  std::vector<std::string> args = GetParam().expect;
  args.insert(args.end(), {"--port", "COM1", image});

  const ChildResult result = run(args);

  ASSERT_TRUE(result.finished);
  EXPECT_EQ(result.exitStatus, 2);
  EXPECT_EQ(result.err, "pyrelle-upload: " + GetParam().err + "; nothing was sent\n");
  // The image may be scanned and logged, but the log must not reach the line that names the port.
  EXPECT_EQ(result.out.find("Port: "), std::string::npos) << result.out;
  EXPECT_EQ(device.rawReceived(), "");
}

// The values are read as hexadecimal with or without 0x: "1003" is reported as 0x00001003. In
// OtherTarget the sub device ID matches, and in OtherSubdevice the target does, so one wrong
// identifier is enough to refuse.
INSTANTIATE_TEST_SUITE_P(
    Images, GuardTest,
    ::testing::Values(
        GuardCase{"OtherTarget", "", {"--expect-target", "4", "--expect-subdevice", "1002"},
                  "the image's target hardware ID is 0x00000003, not the expected 0x00000004"},
        GuardCase{"OtherSubdevice", "", {"--expect-target", "0x3", "--expect-subdevice", "1003"},
                  "the image's sub device ID is 0x00001002, not the expected 0x00001003"},
        // An image for newer hardware than expected is refused as well.
        GuardCase{"HigherTarget", "", {"--expect-target", "2"},
                  "the image's target hardware ID is 0x00000003, not the expected 0x00000002"},
        GuardCase{"HigherSubdevice", "", {"--expect-subdevice", "1001"},
                  "the image's sub device ID is 0x00001002, not the expected 0x00001001"},
        GuardCase{"NoIdentifiers", "S0030000FC\nS10B0020AAAAAAAAAAAAAAAA84\nS9030000FC\n",
                  {"--expect-target", "3"},
                  "the image has no target hardware ID (expected 0x00000003)"}),
    [](const ::testing::TestParamInfo<GuardCase>& info) { return std::string(info.param.name); });

TEST_F(ProductionLineTest, MatchingIdentifiersLetTheUploadGoAhead) {
  startDevice(instantDevice());

  // Leading zeros and an upper-case 0X are accepted: 00000003 equals 0x3, and 0X1002 equals 1002.
  const ChildResult result = run(
      {"--expect-target", "00000003", "--expect-subdevice", "0X1002", "--port", "COM1", image_});

  ASSERT_TRUE(result.finished);
  EXPECT_EQ(result.exitStatus, 0);
  EXPECT_EQ(afterScan(result), successLog("COM1"));
}

// ---- operator messages -----------------------------------------------------------------------

TEST_F(ProductionLineTest, AFailedWriteToStandardOutputIsReportedWithoutCuttingTheUploadShort) {
  sim::DeviceSimulator& device = startDevice(instantDevice());
  // On Linux every write to /dev/full fails with ENOSPC, which gives a standard output that can be
  // opened but not written.
  const int full = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
  ASSERT_GE(full, 0);
  ChildSpec spec = uploader({"--port", "COM1", image_});
  spec.stdoutFd = full;
  ChildProcess child(spec);
  ::close(full);
  const ChildResult result = child.finish(kRunLimit);

  ASSERT_TRUE(result.finished);
  // The device got the whole image, yet the status is 1, because the operator did not get the log.
  EXPECT_EQ(result.exitStatus, 1);
  EXPECT_EQ(result.err, "pyrelle-upload: cannot write the log to standard output: " +
                            std::system_category().message(ENOSPC) + "\n");
  // The device counts its success report once it is sent, maybe after the uploader has ended.
  EXPECT_TRUE(device.waitForUploads(1, 5s));
  EXPECT_EQ(device.completedUploads(), 1U);
  EXPECT_EQ(device.records(), kImageRecords);
}

TEST_F(ProductionLineTest, APortWithoutPermissionSaysHowToJoinDialout) {
  const fs::path locked = dir_.path() / "locked";
  writeFile(locked, "");
  // Without permission bits even the owner is refused with EACCES. The superuser is not, hence the
  // branch below.
  fs::permissions(locked, fs::perms::none);
  ChildSpec spec = uploader({"--port", locked.string(), image_});
  if (::geteuid() == 0) {
    // The superuser may open anything: the uploader runs as nobody, who may read the image.
    fs::permissions(dir_.path(), fs::perms::owner_all | fs::perms::others_read |
                                     fs::perms::others_exec);
    // setpriv takes the first argument that is not an option as the program to run. So its options
    // and the uploader's path go in front of the uploader's own arguments, which stay as they
    // were.
    spec.args.insert(spec.args.begin(), {"--reuid=65534", "--regid=65534", "--clear-groups",
                                         PYRELLE_UPLOAD_PROGRAM});
    spec.program = "/usr/bin/setpriv";
  }
  ChildProcess child(spec);
  const ChildResult result = child.finish(kRunLimit);

  ASSERT_TRUE(result.finished);
  EXPECT_EQ(result.exitStatus, 4);
  // The system's error comes first, then the port text, then the advice, which the program adds
  // for a missing permission.
  EXPECT_EQ(result.err, locked.string() + ": " + std::system_category().message(EACCES) + "\n" +
                            kPortBox + "pyrelle-upload: " + locked.string() +
                            ": no permission to use the port; join the dialout group (sudo "
                            "usermod -aG dialout $USER) and log in again\n");
}

TEST_F(ProductionLineTest, AComLinkToAMissingAdapterNamesTheDeviceBehindIt) {
  const fs::path link = portDir_ / "COM5";
  const std::string adapter = (dir_.path() / "ttyUSB9").string();  // unplugged
  // Creating a link does not require its target, so COM5 exists but leads nowhere.
  fs::create_symlink(adapter, link);

  const ChildResult result = run({"--port", "COM5", image_});

  ASSERT_TRUE(result.finished);
  EXPECT_EQ(result.exitStatus, 4);
  // The system's error names the link, as that is the path opened. The extra line names the
  // adapter behind it; for COM7 above, where there is no link at all, no such line is expected.
  EXPECT_EQ(result.err, link.string() + ": " + std::system_category().message(ENOENT) + "\n" +
                            kPortBox + "pyrelle-upload: COM5: the port leads to " + adapter +
                            "\n");
}

// ---- progress bars ---------------------------------------------------------------------------

TEST_F(ProductionLineTest, WithSeveralPortsEachHasItsOwnBarLine) {
  startDevice(sim::DeviceBehaviour{}, 1);  // paced, so the bars have time to show
  startDevice(sim::DeviceBehaviour{}, 2);
  std::string err;
  // Standard error alone is a terminal here, and --progress is enough to get the bars. Without the
  // option the same setup shows none, as the next test checks.
  const ChildResult result = runOnTerminal(
      {"--progress", "--port", "COM1", "--port", "COM2", image_}, OnTerminal::Error, err);

  ASSERT_TRUE(result.finished);
  EXPECT_EQ(result.exitStatus, 0);
  // Two stacked lines: the first bar, a new line, the second bar; redrawn from the first line.
  const std::regex twoBars("\r(\x1b\\[A)?COM1:  *[0-9]+% [^\r\n]*\x1b\\[K\n\rCOM2:  *[0-9]+% [^\r\n]*\x1b\\[K");
  // ESC[A moves up a line and ESC[K clears to the line's end. No newline follows the second bar,
  // so the cursor stays on its line and one step up reaches the first bar. The step up is optional
  // in the pattern because the first drawing has nothing to go back over.
  EXPECT_TRUE(std::regex_search(err, twoBars)) << err;
  // At the end every bar is wiped.
  EXPECT_EQ(err.substr(err.size() - 4), "\r\x1b[K") << err;
}

TEST_F(ProductionLineTest, TheBarNeedsBothStandardOutputAndStandardErrorOnATerminal) {
  // Paced like the devices above, so a bar would have time to appear if it were wrongly switched
  // on.
  startDevice(sim::DeviceBehaviour{});
  std::string err;
  const ChildResult result = runOnTerminal({"--port", "COM1", image_}, OnTerminal::Error, err);

  ASSERT_TRUE(result.finished);
  EXPECT_EQ(result.exitStatus, 0);
  EXPECT_EQ(err, "");
}

// ---- --list-ports ------------------------------------------------------------------------------

TEST_F(ProductionLineTest, ListPortsReadsTheSysfsTreeAndThePortFolderAndOpensNothing) {
  // Stands in for the file system's root, so the listing does not depend on the machine's own
  // ports.
  const fs::path root = dir_.path() / "root";
  const fs::path usb = root / "sys/devices/pci0000:00/usb1/1-2";
  const fs::path acm = root / "sys/devices/pci0000:00/usb1/1-3";
  // Creates the folder with its parents and one file per map entry. The values end in a newline,
  // as they do in sysfs, and the listing must strip it.
  const auto make = [](const fs::path& folder, std::map<std::string, std::string> files) {
    fs::create_directories(folder);
    for (const auto& [name, text] : files) writeFile(folder / name, text + "\n");
  };
  make(usb, {{"idVendor", "0403"}, {"idProduct", "6001"}, {"manufacturer", "FTDI"},
             {"product", "FT232R USB UART"}, {"serial", "A50285BI"}});
  // ttyUSB0 sits two levels below the folder with idVendor, but the ACM port's device link ends
  // one level below its own. The search for the USB data therefore has to climb until it finds it.
  make(usb / "1-2:1.0/ttyUSB0", {});
  // Has the two IDs and no descriptive texts, so its line in the listing ends after 2341:0043.
  make(acm, {{"idVendor", "2341"}, {"idProduct", "0043"}});
  make(acm / "1-3:1.0", {});
  const fs::path tty = root / "sys/class/tty";
  make(tty / "ttyS0", {{"type", "4"}});
  make(tty / "ttyS0/device", {});
  make(tty / "ttyS1", {{"type", "0"}});  // no UART behind it
  make(tty / "ttyS1/device", {});
  // Has no "device" entry, unlike the ports that are listed, and is expected to be left out.
  make(tty / "tty0", {});  // a virtual console
  make(tty / "ttyUSB0", {});
  // Relative, as in sysfs: three levels up from tty/ttyUSB0 is the tree's own sys folder, so the
  // link stays inside the temporary root.
  fs::create_directory_symlink("../../../devices/pci0000:00/usb1/1-2/1-2:1.0/ttyUSB0",
                               tty / "ttyUSB0/device");
  make(tty / "ttyACM0", {});
  fs::create_directory_symlink("../../../devices/pci0000:00/usb1/1-3/1-3:1.0",
                               tty / "ttyACM0/device");
  fs::create_directories(root / "dev/serial/by-id");
  // Resolves to dev/ttyUSB0 in the temporary root, which is not created. The name is matched
  // through the link's target, without a device file to open.
  fs::create_symlink("../../ttyUSB0",
                     root / "dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0");
  fs::create_symlink("/dev/ttyUSB0", portDir_ / "COM3");
  fs::create_symlink("/dev/ttyS0", portDir_ / "COM10");
  // The links are made in the order 3, 10, 2 and expected as 2, 3, 10, so they are sorted by
  // number. Sorted as text, COM10 would come first.
  fs::create_symlink("/dev/ttyACM0", portDir_ / "COM2");

  ChildSpec spec = uploader({"--list-ports"});
  // Makes the program look for sys and dev below this folder. The listing still shows plain /dev
  // paths, without the temporary root.
  spec.env.emplace_back("PYRELLE_SYSROOT", root.string());
  ChildProcess child(spec);
  const ChildResult result = child.finish(kRunLimit);

  ASSERT_TRUE(result.finished);
  EXPECT_EQ(result.exitStatus, 0);
  EXPECT_EQ(result.out,
            "COM2 -> /dev/ttyACM0\n"
            "COM3 -> /dev/ttyUSB0\n"
            "COM10 -> /dev/ttyS0\n"
            "/dev/ttyS0  uart\n"
            "/dev/ttyUSB0  usb 0403:6001  FTDI  FT232R USB UART  serial A50285BI  "
            "by-id /dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0\n"
            "/dev/ttyACM0  usb 2341:0043\n");
  EXPECT_EQ(result.err, "");
}

}  // namespace
}  // namespace pyrelle::test
