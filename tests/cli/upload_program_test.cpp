// pyrelle-upload run as a process against the simulated device on a pseudo-terminal: its whole
// standard output and standard error and its exit status.

#include <ostream>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <signal.h>
#include <sys/file.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "upload_program_fixture.h"
#include "devicesim/device_simulator.h"
#include "version/version_banner.h"

namespace pyrelle::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;


// ---- uploads and their whole output -------------------------------------------------------

struct UploadCase {
  const char* name;
  // Scripted departures from the device's normal behaviour. An empty list leaves an ordinary
  // upload, as in the Success case.
  std::vector<sim::RecordAction> actions;
  std::string logAfterHandshake;  // the upload's log after its handshake lines
  // Follows the log on standard output with nothing between them, so logAfterHandshake has to
  // bring its own final newline.
  std::string result;
  int exitStatus;
  std::string err;  // standard error
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const UploadCase& c, std::ostream* os) { *os << c.name; }

// Joins the program fixture with the case parameter, so the test body can use startDevice() and
// run() next to GetParam().
class UploadOutcomeTest : public UploadProgramTest,
                          public ::testing::WithParamInterface<UploadCase> {};

// The expected output is put together from the fixture's shared parts and the tail of the case.
// Both streams are compared whole, so an extra, missing or reordered line fails the test.
TEST_P(UploadOutcomeTest, StandardOutputIsTheWindowsLogAndTheStatusTellsTheOutcome) {
  sim::DeviceBehaviour behaviour = instantDevice();
  behaviour.actions = GetParam().actions;
  startDevice(behaviour);

  const ChildResult result = run({"--port", "COM1", image_});

  // Stops the test if the child did not end in time, since its output and status would then say
  // nothing about the outcome under test.
  ASSERT_TRUE(result.finished);
  EXPECT_EQ(result.out, scanPart() + uploadStart("COM1") + kHandshakeTail +
                            GetParam().logAfterHandshake + GetParam().result);
  // No terminal: no progress bar; no box in these endings.
  EXPECT_EQ(result.err, GetParam().err);
  EXPECT_EQ(result.exitStatus, GetParam().exitStatus);
}


// The outcomes differ in status as well as text: 0 for success, with or without a warning, 1 for
// an error the device reports, 3 when a reply never comes. Record numbers count the header as 1,
// so the error at record 3 of 5 falls on the second data record. A timeout leaves standard error
// empty, and just the log and the status tell it from other failures.
INSTANTIATE_TEST_SUITE_P(
    Endings, UploadOutcomeTest,
    ::testing::Values(
        UploadCase{"Success", {}, "Recieved: READY_TX\nTransfer successful.\n", kSuccessResult, 0, ""},
        // A warning is final at once, while the progress line after it never is.
        UploadCase{"SuccessAfterAWarning",
                   {warnAt(3, "w001000")},
                   "Recieved: READY_TX\nWARNING: Bad checksum on record 3.\nTransfer successful.\n",
                   kSuccessResult,
                   0,
                   ""},
        UploadCase{"DeviceError",
                   {answerAt(3, "e001005")},
                   "Recieved: READY_TX\n"
                   "ERROR: This file is not intended for this hardware.\n"
                   "\nUpload failed. Upload failed to complete and may need to be done again for "
                   "device to function\nproperly.\n",
                   kFailedResult,
                   1,
                   "pyrelle-upload: COM1: the device reported an error at record 3 of 5: This "
                   "file is not intended for this hardware. (e001005)\n"},
        // The device never answers the end record: the 5-second reply wait runs out.
        UploadCase{"TimeOut",
                   {silentAt(sim::kEndRecord)},
                   "Recieved: READY_TX\n"
                   "\nUpload timed out. Upload may need to be done again for device to function "
                   "properly.\n",
                   kFailedResult,
                   3,
                   ""}),
    [](const ::testing::TestParamInfo<UploadCase>& info) { return std::string(info.param.name); });

// With -v the log carries each record sent and each reply. The header draws two replies, "n" and
// then READY_TX, each of the three data records draws one "n", and the end record draws the
// success report. The reboot line comes after "Transfer successful." and before the result.
TEST_F(UploadProgramTest, VerboseLogWithRebootShowsEveryRecordAndReply) {
  sim::DeviceBehaviour behaviour = instantDevice();
  startDevice(behaviour);

  const ChildResult result = run({"-v", "--reboot", "--port", "COM1", image_});

  ASSERT_TRUE(result.finished);
  // Header, three data records and end record make the 5 that the device reports.
  const std::string success = sim::successReport(5);
  EXPECT_EQ(result.out, "Opening: " + image_ +
                            "\n"
                            "Header found on line 3\n"
                            "End Block found on line 8\n"
                            "Data records found: 3\n" +
                            kFields + uploadStart("COM1", true) + kHandshakeTail +
                            "Sending: " + kHeader +
                            "\n"
                            "Recieved: n\n"
                            "Recieved: READY_TX\n"
                            "Sending: " +
                            kRecord2 +
                            "\n"
                            "Recieved: n\n"
                            "Sending: " +
                            kRecord3 +
                            "\n"
                            "Recieved: n\n"
                            "Sending: " +
                            kRecord4 +
                            "\n"
                            "Recieved: n\n"
                            "Sending: " +
                            kEnd +
                            "\n"
                            "Recieved: " +
                            success +
                            "\n"
                            "Transfer successful.\n"
                            "Sending reboot...\n" +
                            kSuccessResult);
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.exitStatus, 0);
  // Asked of the device, because the log line shows just that the program meant to send the
  // reboot. The wait allows for a device that reads the request after the program has already
  // ended.
  EXPECT_TRUE(device_->waitForReboot(5s));
}

// A path given to --port is used as it stands, so the log names the path where the other tests
// show COM1. Otherwise the output is that of a plain successful upload.
TEST_F(UploadProgramTest, ADevicePathIsOpenedDirectlyAndNamedInTheLog) {
  startDevice(instantDevice());
  const std::string path = device_->devicePath();

  const ChildResult result = run({"--port", path, image_});

  ASSERT_TRUE(result.finished);
  EXPECT_EQ(result.out, scanPart() + uploadStart(path) + kHandshakeTail +
                            "Recieved: READY_TX\nTransfer successful.\n" + kSuccessResult);
  EXPECT_EQ(result.exitStatus, 0);
}

// ---- program mode refused, or not answered as asked --------------------------------------

struct ProgramModeCase {
  const char* name;
  // How the device answers the program-mode request when no action changes that answer.
  sim::ProgramMode mode;
  // Changes to the answer itself. They let a device in Accept mode still send something the
  // program must not take for an acceptance.
  std::vector<sim::RecordAction> actions;
  std::string logLine;  // the log's error line, as the window shows it
  // The test adds "pyrelle-upload: COM1: " before it and a newline after it.
  std::string note;     // standard error's note after the port's name
};

void PrintTo(const ProgramModeCase& c, std::ostream* os) { *os << c.name; }

// Gives the program-mode cases a suite of their own, with the same fixture and a different
// parameter type.
class ProgramModeAnswerTest : public UploadProgramTest,
                              public ::testing::WithParamInterface<ProgramModeCase> {};

// The log keeps the window's texts; standard error says what the device did: refuse, or
// answer with something else (a loader's comment before "~pgm!V" is no acceptance).
TEST_P(ProgramModeAnswerTest, TheNoteSaysWhatTheDeviceAnswered) {
  sim::DeviceBehaviour behaviour = instantDevice();
  behaviour.programMode = GetParam().mode;
  behaviour.actions = GetParam().actions;
  startDevice(behaviour);

  const ChildResult result = run({"--port", "COM1", image_});

  ASSERT_TRUE(result.finished);
  // The log stops right after the request was sent. kHandshakeTail is left out because it belongs
  // to an accepted handshake, and no record follows.
  EXPECT_EQ(result.out, scanPart() + uploadStart("COM1") + "Sent:    Initiate program upload\n" +
                            GetParam().logLine + kFailedResult);
  EXPECT_EQ(result.err, "pyrelle-upload: COM1: " + GetParam().note + "\n");
  // A refusal and a wrong answer share status 1 with an error reported during the records; the
  // note on standard error tells them apart.
  EXPECT_EQ(result.exitStatus, 1);
}

// Makes the device send the reply ahead of its regular answer to the program request, so the
// acceptance still follows. answerAt() is used instead where the reply takes the place of the
// answer.
sim::RecordAction beforeProgramModeAnswer(std::string reply) {
  sim::RecordAction action;
  action.at = sim::kProgramRequest;
  action.before = {std::move(reply)};
  return action;
}

INSTANTIATE_TEST_SUITE_P(
    Answers, ProgramModeAnswerTest,
    ::testing::Values(
        ProgramModeCase{"Denied", sim::ProgramMode::Deny, {}, "ERROR: Request denied.\n",
                        "the device refused program mode"},
        ProgramModeCase{"NotSupported", sim::ProgramMode::NotSupported, {},
                        "ERROR: Request not supported by device.\n",
                        "the device does not support program mode"},
        ProgramModeCase{"CommentBeforeTheAcceptance", sim::ProgramMode::Accept,
                        {beforeProgramModeAnswer("/* loader 1.0 */")},
                        "ERROR: Recieved incorrect response from device.\n",
                        "the device's answer to the program-mode request was incorrect: "
                        "\"/* loader 1.0 */\""},
        ProgramModeCase{"ReadyTxInsteadOfTheAnswer", sim::ProgramMode::Accept,
                        {answerAt(sim::kProgramRequest, "n")},
                        "ERROR: Recieved incorrect response from device.\n",
                        "the device's answer to the program-mode request was incorrect: \"n\""},
        ProgramModeCase{"ControlCharactersShow", sim::ProgramMode::Accept,
                        {beforeProgramModeAnswer("/* \x1b[2J */")},
                        "ERROR: Recieved incorrect response from device.\n",
                        "the device's answer to the program-mode request was incorrect: "
                        "\"/* ^[[2J */\""},
        ProgramModeCase{"ALongAnswerIsCut", sim::ProgramMode::Accept,
                        {beforeProgramModeAnswer("/* " + std::string(70, 'x') + " */")},
                        "ERROR: Recieved incorrect response from device.\n",
                        "the device's answer to the program-mode request was incorrect: \"/* " +
                            std::string(57, 'x') + "...\""}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- the line rate ----------------------------------------------------------------------------

// The port is set to the loader's rate, or to the one --baud names (the device reads it off its
// pseudo-terminal when "~pgm!" comes); a rate the drivers do not know is a usage error before
// any port opens.
TEST_F(UploadProgramTest, ThePortRunsAtTheLoadersRateUnlessBaudNamesAnother) {
  // One device serves all three runs, so its request count at the end covers them together.
  startDevice(instantDevice());

  EXPECT_EQ(run({"--port", "COM1", image_}).exitStatus, 0);
  // Read after the run has ended, when the device has already noted the rate for this request. The
  // next run overwrites it with its own.
  EXPECT_EQ(device_->observation().hostLineRate, 9600u);

  EXPECT_EQ(run({"--baud", "115200", "--port", "COM1", image_}).exitStatus, 0);
  EXPECT_EQ(device_->observation().hostLineRate, 115200u);

  // One above a valid rate, which shows that a near miss is refused and not rounded to 115200.
  const ChildResult refused = run({"--baud", "115201", "--port", "COM1", image_});
  ASSERT_TRUE(refused.finished);
  EXPECT_EQ(refused.exitStatus, 2);
  EXPECT_EQ(refused.out, "");
  // rfind() with position 0 can match just at the start, so this is a prefix test. The rest of the
  // list of rates is left open, and the whole text is printed on failure.
  EXPECT_EQ(refused.err.rfind("pyrelle-upload: --baud takes 1200, ", 0), 0u) << refused.err;
  // One request from each of the two accepted runs. A third would mean that the refused command
  // line had reached the device.
  EXPECT_EQ(device_->observation().programRequests, 2u);
}

// ---- ports that cannot be opened ----------------------------------------------------------

TEST_F(UploadProgramTest, AMissingPortIsReportedWithItsPathAndTheSystemsReason) {
  // The program looks up COM names in portDir_, so this is the path it should name. The log keeps
  // the short name COM7.
  const std::string path = (portDir_ / "COM7").string();

  const ChildResult result = run({"--port", "COM7", image_});

  ASSERT_TRUE(result.finished);
  EXPECT_EQ(result.out,
            scanPart() + uploadStart("COM7") + "Unable to open port COM7\n" + kFailedResult);
  // The reason is taken from the system's own message table, so the test does not depend on the
  // exact wording of the C library.
  EXPECT_EQ(result.err, path + ": " + std::system_category().message(ENOENT) + "\n" + kPortBox);
  // Status 4 is for a port that could not be opened, apart from 1 for a device error, 2 for bad
  // usage or a bad image and 3 for a timeout.
  EXPECT_EQ(result.exitStatus, 4);
}

// The test itself plays the other program by holding an exclusive flock() on the device's terminal
// while the upload runs.
TEST_F(UploadProgramTest, APortHeldByAnotherProgramIsNotTaken) {
  startDevice(instantDevice());
  const std::string path = device_->devicePath();
  // O_NOCTTY keeps the pseudo-terminal from becoming the test's controlling terminal. O_CLOEXEC
  // keeps the started program from inheriting this descriptor, so the lock stays with the test
  // alone.
  const int holder = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(holder, 0);
  // LOCK_NB makes the call fail at once instead of hanging the test if the lock is already taken.
  ASSERT_EQ(::flock(holder, LOCK_EX | LOCK_NB), 0);

  // The holder is closed after this returns, because closing it gives up the lock and an earlier
  // close would let the upload through.
  const ChildResult result = run({"--port", "COM1", image_});
  ::close(holder);

  ASSERT_TRUE(result.finished);
  EXPECT_EQ(result.out,
            scanPart() + uploadStart("COM1") + "Unable to open port COM1\n" + kFailedResult);
  // The reason is that of a lock which would have to be waited for. A further line names the path
  // behind COM1, which helps to find the holder; the missing port above has no such line.
  EXPECT_EQ(result.err, (portDir_ / "COM1").string() + ": " +
                            std::system_category().message(EWOULDBLOCK) + "\n" + kPortBox +
                            "pyrelle-upload: COM1: the port leads to " + path + "\n");
  EXPECT_EQ(result.exitStatus, 4);
  // Not a single byte may reach a port that someone else is using, not even the program request.
  EXPECT_EQ(device_->observation().received, "");
}

// ---- scanning only ------------------------------------------------------------------------

TEST_F(UploadProgramTest, ScanOnlyShowsTheLogAndTheFieldsOfAUsableImage) {
  // Without --port the run ends after the scan: no upload lines, no result line, and status 0 for
  // a usable image.
  const ChildResult result = run({image_});

  ASSERT_TRUE(result.finished);
  EXPECT_EQ(result.out, scanPart());
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.exitStatus, 0);
}

// Takes a full-size image through the scan, with fixed values for its identifiers, record count
// and byte total.
TEST_F(UploadProgramTest, ScanOnlyOfTheBundledSample) {
  const ChildResult result = run({PYRELLE_SAMPLE_IMAGE});

  ASSERT_TRUE(result.finished);
  EXPECT_EQ(result.out, std::string("Opening: ") + PYRELLE_SAMPLE_IMAGE + "\n" +
                            "Target HW ID: 0x00000003 (Digital TX)\n"
                            "Sub Device ID: 0x00001002 (PIC)\n"
                            "S-Rec Count: 300\n"
                            "Total Bytes: 5680\n");
  EXPECT_EQ(result.exitStatus, 0);
}

struct RejectCase {
  const char* name;
  std::string image;  // empty: no file at all
  std::string log;    // after the "Opening: " line
  // Empty when the file could be read and its content was at fault; the log then gives the reason,
  // and standard error has just the window's message.
  std::string why;    // on standard error before the window's message
};

void PrintTo(const RejectCase& c, std::ostream* os) { *os << c.name; }

// Runs each image through the fixture, which also supplies the temporary directory that the bad
// file is written to.
class RejectedImageTest : public UploadProgramTest,
                          public ::testing::WithParamInterface<RejectCase> {};

TEST_P(RejectedImageTest, IsRefusedWithTheWindowsMessageAndStatus2) {
  const fs::path path = dir_.path() / "bad.s19";
  // For an empty image nothing is written, so the path does not exist and the program meets
  // ENOENT.
  if (!GetParam().image.empty()) writeFile(path, GetParam().image);

  // A port is given, but nothing is opened for an image the scan rejects.
  const ChildResult result = run({"--port", "COM1", path.string()});

  ASSERT_TRUE(result.finished);
  // Neither the "Port:" line nor a result line appears, which shows that the upload was never
  // begun although a port was named.
  EXPECT_EQ(result.out, "Opening: " + path.string() + "\n" + GetParam().log);
  // The line with the reason is expected just for a case that has one.
  const std::string why =
      GetParam().why.empty() ? "" : "pyrelle-upload: cannot open " + path.string() + ": " + GetParam().why + "\n";
  EXPECT_EQ(result.err, why + "Unable to process file. Please reselect and try again.\n");
  EXPECT_EQ(result.exitStatus, 2);
}

// NoFooter has an S0 header and an S1 data record but no S9 end record. NoHeader has the data and
// the end but no S0. Missing has no file, so its log ends with the "Opening: " line and the
// system's reason goes to standard error.
INSTANTIATE_TEST_SUITE_P(
    Images, RejectedImageTest,
    ::testing::Values(RejectCase{"NoFooter",
                                 "S00F0000000000030000100244454D4FB6\nS10B0020AAAAAAAAAAAAAAAA84\n",
                                 "ERROR: No footer found in file.\n", ""},
                      RejectCase{"NoHeader", "S10B0020AAAAAAAAAAAAAAAA84\nS9030000FC\n",
                                 "ERROR: No header found in file.\n", ""},
                      RejectCase{"Missing", "", "", std::system_category().message(ENOENT)}),
    [](const ::testing::TestParamInfo<RejectCase>& info) { return std::string(info.param.name); });

TEST_F(UploadProgramTest, ARelativeImagePathIsShownInFull) {
  // Taken from uploader() for the rest of its setup; program and args are both replaced below.
  ChildSpec spec = uploader({"./good.s19"});
  // posix_spawn has no working-directory action everywhere; the shell's cd does it.
  spec.program = "/bin/sh";
  // After sh -c SCRIPT the next argument becomes $0 and the one after it $1, here the directory
  // and the program. Passing them this way spares quoting paths inside the script. A failed cd
  // stops before the program is run, and exec puts the program in the shell's place, so the status
  // is the program's own.
  spec.args = {"-c", "cd \"$0\" && exec \"$1\" ./good.s19", dir_.path().string(),
               PYRELLE_UPLOAD_PROGRAM};
  ChildProcess child(spec);
  const ChildResult result = child.finish(kRunLimit);

  ASSERT_TRUE(result.finished);
  // The same text as for the full path, so "./good.s19" must have been made absolute and its "./"
  // dropped.
  EXPECT_EQ(result.out, scanPart());
  EXPECT_EQ(result.exitStatus, 0);
}

// ---- usage ----------------------------------------------------------------------------------

struct UsageCase {
  const char* name;
  std::vector<std::string> args;
  // The part between "pyrelle-upload: " and the usage lines, without a newline at its end.
  std::string err;
};

void PrintTo(const UsageCase& c, std::ostream* os) { *os << c.name; }

class UsageTest : public UploadProgramTest, public ::testing::WithParamInterface<UsageCase> {};

// Empty standard output shows that the command line is checked before any scan, which would start
// with an "Opening: " line. So x.s19 in the cases does not have to exist.
TEST_P(UsageTest, BadUsageExitsWith2AndExplains) {
  const ChildResult result = run(GetParam().args);

  ASSERT_TRUE(result.finished);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err, "pyrelle-upload: " + GetParam().err +
                            "\nUsage: pyrelle-upload [options] IMAGE\n"
                            "Try 'pyrelle-upload --help' for more information.\n");
  EXPECT_EQ(result.exitStatus, 2);
}

// COM513 is the first number past the upper limit of 512.
INSTANTIATE_TEST_SUITE_P(
    CommandLines, UsageTest,
    ::testing::Values(
        UsageCase{"NoArguments", {}, "no IMAGE given"},
        UsageCase{"UnknownOption",
                  {"--speed", "9600", "x.s19"},
                  "The following argument was not expected: --speed"},
        UsageCase{"PortOutOfRange",
                  {"--port", "COM513", "x.s19"},
                  "--port takes COM1 to COM512 or a device path such as /dev/ttyUSB0, not "
                  "'COM513'"}),
    [](const ::testing::TestParamInfo<UsageCase>& info) { return std::string(info.param.name); });

// The expected text comes from versionBanner(), so a new version needs no change here.
TEST_F(UploadProgramTest, VersionPrintsTheBanner) {
  const ChildResult result = run({"--version"});

  ASSERT_TRUE(result.finished);
  EXPECT_EQ(result.out, versionBanner() + "\n");
  EXPECT_EQ(result.exitStatus, 0);
}

// Just the first line is fixed, so the option list below it can change freely. Help that was asked
// for goes to standard output with status 0, unlike the usage hint after an error.
TEST_F(UploadProgramTest, HelpShowsTheUsage) {
  const ChildResult result = run({"--help"});

  ASSERT_TRUE(result.finished);
  EXPECT_EQ(result.out.rfind("Usage: pyrelle-upload [options] IMAGE\n", 0), 0U) << result.out;
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.exitStatus, 0);
}

// ---- terminals --------------------------------------------------------------------------------


TEST_F(UploadProgramTest, OnATerminalTheProgressBarUpdatesInPlaceAndDisappears) {
  sim::DeviceBehaviour behaviour;  // paced, so the bar has time to show
  startDevice(behaviour);
  // Standard output is a pipe: only --progress brings the bar.
  std::string err;
  // Standard error is the terminal here and its text arrives in err; standard output still comes
  // back in result.out.
  const ChildResult result =
      runOnTerminal({"--progress", "--port", "COM1", image_}, OnTerminal::Error, err);

  ASSERT_TRUE(result.finished);
  EXPECT_EQ(result.exitStatus, 0);
  // Standard output is not touched by the bar.
  EXPECT_EQ(result.out, scanPart() + uploadStart("COM1") + kHandshakeTail +
                            "Recieved: READY_TX\nTransfer successful.\n" + kSuccessResult);
  // Frames of "\r<bar>\e[K", the first at the header, then one "\r\e[K" that wipes the line.
  const std::regex frames(
      "(\r *[0-9]+% \\[[# ]+\\] [1-5]/5 records  [0-9]+/67 bytes  [-0-9]+ B/s  "
      "[-:0-9]+ left\x1b\\[K)+\r\x1b\\[K");
  // regex_match() has to cover the whole text, so anything between the frames, or left after the
  // final wipe, fails.
  EXPECT_TRUE(std::regex_match(err, frames)) << err;
  // The first frame counts the header as done: 1 of 5 records is 20%.
  EXPECT_EQ(err.rfind("\r 20% [", 0), 0U) << err;
}

// Control characters can come in through the file's name and through the device's comments. On a
// terminal both must be shown in caret form, so that neither can change its colours, title or
// screen.
TEST_F(UploadProgramTest, FileAndDeviceTextOnATerminalShowsItsControlCharacters) {
  sim::DeviceBehaviour behaviour = instantDevice();
  sim::RecordAction comment;
  // The comment arrives ahead of the device's reply to record 2, so the upload has to read past it
  // and still find the "n".
  comment.at = 2;
  // Contains a sequence that sets the window title, ended by a BEL, and one that clears the
  // screen.
  comment.before = {"/* \x1b]0;owned\x07\x1b[2J */"};
  behaviour.actions = {comment};
  startDevice(behaviour);
  const std::string image = writeFile(dir_.path() / "new\x1b[31mred.s19", kGoodImage);

  std::string out;
  const ChildResult result = runOnTerminal({"-v", "--port", "COM1", image}, OnTerminal::Output, out);

  ASSERT_TRUE(result.finished);
  EXPECT_EQ(result.exitStatus, 0);
  // The escape byte 0x1b is shown as "^[", and the "[31m" after it is plain text that stays. In
  // the comment below, BEL (0x07) becomes "^G" in the same way.
  const std::string shownImage = (dir_.path() / "new^[[31mred.s19").string();
  const std::string shownComment = "/* ^[]0;owned^G^[[2J */";
  // The comment is expected twice after record 2: once in the verbose "Recieved: " line and once
  // on a line of its own. The "n" that follows it then lets record 3 go out.
  EXPECT_EQ(out, "Opening: " + shownImage +
                     "\n"
                     "Header found on line 3\n"
                     "End Block found on line 8\n"
                     "Data records found: 3\n" +
                     kFields + "Opening: " + shownImage + "\nPort: COM1.\n" + kHandshakeTail +
                     "Sending: " + kHeader +
                     "\n"
                     "Recieved: n\n"
                     "Recieved: READY_TX\n"
                     "Sending: " +
                     kRecord2 +
                     "\n"
                     "Recieved: " +
                     shownComment + "\n" + shownComment +
                     "\n"
                     "Recieved: n\n"
                     "Sending: " +
                     kRecord3 +
                     "\n"
                     "Recieved: n\n"
                     "Sending: " +
                     kRecord4 +
                     "\n"
                     "Recieved: n\n"
                     "Sending: " +
                     kEnd +
                     "\n"
                     "Recieved: " +
                     sim::successReport(5) +
                     "\n"
                     "Transfer successful.\n" +
                     kSuccessResult);
}

// ---- Ctrl-C and SIGTERM ------------------------------------------------------------------

struct InterruptCase {
  const char* name;
  int signal;
  // 128 plus the signal's number, as shells report it: SIGHUP is 1 and gives 129, SIGINT is 2 and
  // gives 130, SIGTERM is 15 and gives 143.
  int exitStatus;
};

void PrintTo(const InterruptCase& c, std::ostream* os) { *os << c.name; }

class InterruptTest : public UploadProgramTest,
                      public ::testing::WithParamInterface<InterruptCase> {};

// The signal has to arrive in the middle of an upload. The test keeps its own descriptor on the
// line throughout, sets a speed before the program starts, and afterwards checks the speed and the
// lock through that descriptor.
TEST_P(InterruptTest, EndsTheUploadReleasesThePortAndRestoresItsSettings) {
  startDevice(sim::DeviceBehaviour{});  // paced: the sample takes many seconds
  const std::string path = device_->devicePath();

  // Give the line a setting of its own to see it come back (a pty keeps but ignores speeds).
  const int line = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(line, 0);
  termios before{};
  // Reads the present settings first, so that just the speeds differ in what is written back.
  ASSERT_EQ(::tcgetattr(line, &before), 0);
  ::cfsetispeed(&before, B4800);
  ::cfsetospeed(&before, B4800);
  // TCSANOW applies the change at once, before the program can open the port and save what it
  // finds.
  ASSERT_EQ(::tcsetattr(line, TCSANOW, &before), 0);

  // Started directly and not through run(), because the test needs the process id while the upload
  // is still going on.
  ChildProcess child(uploader({"--port", "COM1", PYRELLE_SAMPLE_IMAGE}));
  // Three records prove that the handshake is over and the port is in use with the program's
  // settings. An earlier signal could give a different log.
  ASSERT_TRUE(device_->waitForRecords(3, 30s));
  ASSERT_EQ(::kill(child.pid(), GetParam().signal), 0);
  const ChildResult result = child.finish(kRunLimit);

  ASSERT_TRUE(result.finished);
  EXPECT_EQ(result.exitStatus, GetParam().exitStatus);
  const std::string sample = PYRELLE_SAMPLE_IMAGE;
  // The log ends with the window's timeout text. The interruption itself shows in the note on
  // standard error and in the exit status.
  EXPECT_EQ(result.out,
            "Opening: " + sample +
                "\n"
                "Target HW ID: 0x00000003 (Digital TX)\n"
                "Sub Device ID: 0x00001002 (PIC)\n"
                "S-Rec Count: 300\n"
                "Total Bytes: 5680\n"
                "Opening: " +
                sample + "\nPort: COM1.\n" + kHandshakeTail +
                "Recieved: READY_TX\n"
                "\nUpload timed out. Upload may need to be done again for device to function "
                "properly.\n" +
                kFailedResult);
  EXPECT_EQ(result.err, "pyrelle-upload: interrupted\n");

  termios after{};
  ASSERT_EQ(::tcgetattr(line, &after), 0);
  // Without the restore, the speed that the program set for the upload would still be in place.
  EXPECT_EQ(::cfgetospeed(&after), static_cast<speed_t>(B4800));
  // Released: the lock can be had at once.
  EXPECT_EQ(::flock(line, LOCK_EX | LOCK_NB), 0);
  ::close(line);
  // The sample has 300 records; fewer at the device means that the signal cut the upload short.
  EXPECT_LT(device_->records().size(), 300U);
}

INSTANTIATE_TEST_SUITE_P(Signals, InterruptTest,
                         ::testing::Values(InterruptCase{"HangUp", SIGHUP, 129},
                                           InterruptCase{"CtrlC", SIGINT, 130},
                                           InterruptCase{"Term", SIGTERM, 143}),
                         [](const ::testing::TestParamInfo<InterruptCase>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
}  // namespace pyrelle::test
