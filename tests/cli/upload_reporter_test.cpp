/*
 * Drives the two reporters by hand with the calls a scan or an upload would make, and compares the
 * exact text that reaches each output. Every test wraps two pipes in a Console, hands it to a
 * reporter, makes the calls in order and then reads the pipes. The pipes are declared first, so
 * they outlive the console that writes to them.
 */
#include "cli/upload_reporter.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

namespace pyrelle::cli {
namespace {

// A pipe whose write end stands in for standard output or standard error (not a terminal).
class Capture {
 public:
  // The write end stays open, so a blocking read would hang once the pipe is empty. O_NONBLOCK
  // makes it fail instead, which ends the loop in text().
  Capture() { EXPECT_EQ(::pipe2(fds_, O_CLOEXEC | O_NONBLOCK), 0); }
  ~Capture() {
    ::close(fds_[0]);
    ::close(fds_[1]);
  }
  OutputStream stream() const { return OutputStream(fds_[1], false); }
  // Takes the text out of the pipe, so a second call returns just what was written since.
  std::string text() {
    std::string all;
    char buffer[4096];
    ssize_t n = 0;
    while ((n = ::read(fds_[0], buffer, sizeof buffer)) > 0) all.append(buffer, n);
    return all;
  }

 private:
  int fds_[2] = {-1, -1};
};

// Each onLogSet() passes the whole log, yet a line is printed once: the second call adds just
// "Port: COM2.".
TEST(UploadReporterTest, AnExceptionEndingPutsTheBoxOnStandardErrorAndTheLogOnStandardOutput) {
  Capture out;
  Capture err;
  Console console(out.stream(), err.stream());
  UploadReporter reporter(console, 2, 34);

  reporter.onLogSet("Opening: /a.s19\n");
  reporter.onProgressReset();
  reporter.onLogSet("Opening: /a.s19\nPort: COM2.\n");
  reporter.onLogSet("Opening: /a.s19\nPort: COM2.\nSent:    Initiate program upload\n");
  reporter.onLogSet(
      "Opening: /a.s19\nPort: COM2.\nSent:    Initiate program upload\n"
      "Operation failed.\n");
  reporter.onProgressReset();
  reporter.showMessageBox(
      {"The operation failed due to an exception.", "Operation failed.", BoxIcon::None});
  reporter.onUploadComplete(false);

  EXPECT_EQ(out.text(),
            "Opening: /a.s19\nPort: COM2.\nSent:    Initiate program upload\nOperation failed.\n"
            "\nResult: failed... see above errors.\n");
  // Of the box's two strings, just the first is printed.
  EXPECT_EQ(err.text(), "The operation failed due to an exception.\n");
  EXPECT_TRUE(reporter.completed());
  EXPECT_FALSE(reporter.succeeded());
}

TEST(ScanReporterTest, FieldsFollowTheLogOnlyAfterASuccessfulScan) {
  for (const bool success : {true, false}) {
    Capture out;
    Capture err;
    Console console(out.stream(), err.stream());
    ScanReporter reporter(console);
    reporter.replaceLog("Opening: /b.s19\n");
    reporter.setField(InfoField::SubDeviceId, "0x00002001 (FPGA)");
    // Set after the sub device but printed before it: the output order is fixed.
    reporter.setField(InfoField::TargetHwId, "0x00000001 (Analog TX)");
    if (success) {
      reporter.setField(InfoField::RecordCount, "2");
      reporter.setField(InfoField::TotalBytes, "22");
    } else {
      reporter.appendLog("ERROR: No footer found in file.\n");
    }
    reporter.finish(success);

    EXPECT_EQ(out.text(), success ? "Opening: /b.s19\n"
                                    "Target HW ID: 0x00000001 (Analog TX)\n"
                                    "Sub Device ID: 0x00002001 (FPGA)\n"
                                    "S-Rec Count: 2\n"
                                    "Total Bytes: 22\n"
                                  : "Opening: /b.s19\nERROR: No footer found in file.\n");
    EXPECT_EQ(err.text(), "");
  }
}

// Fields never set still print their labels.
TEST(ScanReporterTest, AHeaderWithoutIdentifiersLeavesItsFieldsEmpty) {
  Capture out;
  Capture err;
  Console console(out.stream(), err.stream());
  ScanReporter reporter(console);
  reporter.replaceLog("Opening: /c.s19\n");
  reporter.setField(InfoField::RecordCount, "2");
  reporter.setField(InfoField::TotalBytes, "6");
  reporter.finish(true);

  EXPECT_EQ(out.text(),
            "Opening: /c.s19\nTarget HW ID: \nSub Device ID: \nS-Rec Count: 2\nTotal Bytes: 6\n");
}

}  // namespace
}  // namespace pyrelle::cli
