// Whole uploads against the simulated device on a real pseudo-terminal: every call the worker
// makes on its sink, in order, and every byte the device received.

#include "upload/upload_worker.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <new>
#include <ostream>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "comm/comm_settings.h"
#include "comm/sp_comm_utility.h"
#include "devicesim/device_simulator.h"
#include "image/record_list.h"
#include "upload/upload_abort.h"
#include "upload/upload_job.h"
#include "upload/upload_sink.h"

namespace pyrelle {
namespace {

using namespace std::chrono_literals;

// A small image: header, two data records, end record; counts 11 + 19 + 11 + 3 = 44 bytes.
const std::string H = "S00B00000000000300001002DF";
const std::string D1 = "S1131000000102030405060708090A0B0C0D0E0F64";
const std::string D2 = "S10B1010DEADBEEF0102030492";
const std::string E = "S9031000EC";
const std::vector<std::string> kImage = {H, D1, D2, E};
constexpr int kTotalBytes = 44;

const std::string kImagePath = "/images/demo.s19";
constexpr int kPort = 7;
constexpr unsigned kEnd = sim::kEndRecord;  // the device's place for the end record

const std::string kTimedOut =
    "\nUpload timed out. Upload may need to be done again for device to function properly.\n";
const std::string kTransferFailed =
    "\nUpload failed. Upload failed to complete and may need to be done again for device to "
    "function\nproperly.\n";
const std::string kFinalFailed =
    "\nUpload failed. Upload may need to be done again for device to function properly.\n";
const std::string kAccepted = "Recieved: ACK\nSent:    File header information (S0)\n";
const std::string kSuccess4 = sim::successReport(4);
const std::string kFence = "\n";  // written after a run; the device ignores it

std::string progress(int record, int bytes) {
  return "\nSending file... record " + std::to_string(record) + "/4(bytes " +
         std::to_string(bytes) + "/" + std::to_string(kTotalBytes) + ")\n";
}

// Every call of the worker on its sink, one line each.
class RecordingSink : public IUploadSink {
 public:
  // The call with this zero-based number throws std::bad_alloc instead of being recorded,
  // as a text copy for the window that cannot be allocated.
  int failingCall = -1;

  void onLogSet(std::string text) override { add("set:" + text); }
  // Recorded as the window shows it; the values go to progress() as well.
  void onLogSetWithProgress(std::string text, const UploadProgress& p) override {
    addProgress("line", p);
    add("set:" + text + progressLineText(p));
  }
  void onLogAppend(std::string text) override { add("append:" + text); }
  void onProgressStep(const UploadProgress& p) override {
    addProgress("step", p);
    add("step");
  }
  void onProgressReset() override { add("reset"); }
  void showMessageBox(const MessageBoxRequest& box) override {
    const char* icon = box.icon == BoxIcon::Warning ? "warning"
                       : box.icon == BoxIcon::Error ? "error"
                                                    : "none";
    add(std::string("box:") + icon + ":" + box.caption + "|" + box.text);
  }
  void onPortErrorDetail(const std::string& detail) override { add("detail:" + detail); }
  void onUploadComplete(bool success) override { add(success ? "complete:1" : "complete:0"); }

  std::vector<std::string> calls() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return calls_;
  }
  // Every progress given as values: "step 2/4 30/44" or "line 2/4 30/44".
  std::vector<std::string> progress() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return progress_;
  }

 private:
  void addProgress(const char* kind, const UploadProgress& p) {
    std::lock_guard<std::mutex> guard(mutex_);
    progress_.push_back(std::string(kind) + " " + std::to_string(p.record) + "/" +
                        std::to_string(p.records) + " " + std::to_string(p.bytes) + "/" +
                        std::to_string(p.totalBytes));
  }

  void add(std::string line) {
    std::lock_guard<std::mutex> guard(mutex_);
    if (static_cast<int>(calls_.size()) == failingCall) {
      failingCall = -1;
      calls_.push_back("throw");
      throw std::bad_alloc();
    }
    calls_.push_back(std::move(line));
  }

  mutable std::mutex mutex_;
  std::vector<std::string> calls_;
  std::vector<std::string> progress_;
};

// The calls a run should make. In normal mode every set carries the whole log so far.
class Expected {
 public:
  Expected& set(const std::string& added) {
    log_ += added;
    calls_.push_back("set:" + log_);
    return *this;
  }
  Expected& setWithProgress(const std::string& added, const std::string& progressLine) {
    log_ += added;
    calls_.push_back("set:" + log_ + progressLine);
    return *this;
  }
  Expected& append(const std::string& chunk) {
    calls_.push_back("append:" + chunk);
    return *this;
  }
  Expected& step() {
    calls_.push_back("step");
    return *this;
  }
  Expected& reset() {
    calls_.push_back("reset");
    return *this;
  }
  Expected& call(const std::string& line) {
    calls_.push_back(line);
    return *this;
  }
  Expected& complete(bool success) {
    calls_.push_back(success ? "complete:1" : "complete:0");
    return *this;
  }
  std::vector<std::string> calls() const { return calls_; }

 private:
  std::string log_;
  std::vector<std::string> calls_;
};

const std::string kWarningBox =
    "box:warning:|Comm port cannot be accessed. It may be in use by another application.";
const std::string kErrorBox = "box:none:Operation failed.|The operation failed due to an exception.";

// Up to and including the program-mode request.
Expected started(bool reboot = false, const std::string& port = "COM7") {
  Expected e;
  e.set("Opening: " + kImagePath + "\n")
      .reset()
      .set("Port: " + port + (reboot ? ", Reboot: True.\n" : ".\n"))
      .set("Sent:    Initiate program upload\n");
  return e;
}

// Through the header record.
Expected headerSent(bool verbose, bool reboot = false) {
  Expected e = started(reboot);
  e.set(kAccepted).step();
  if (verbose) e.append("Sending: " + H + "\n");
  return e;
}

// The header and every further record sent, each on READY_TX, the device accepting them all.
Expected recordsSent(bool verbose, bool reboot = false) {
  Expected e = headerSent(verbose, reboot);
  if (verbose) {
    e.append("Recieved: n\nRecieved: READY_TX\n").append("Sending: " + D1 + "\n").step();
    e.append("Recieved: n\nSending: " + D2 + "\n").step();
    e.append("Recieved: n\nSending: " + E + "\n").step();
  } else {
    e.set("Recieved: READY_TX\n").setWithProgress("", progress(2, 30)).step();
    e.setWithProgress("", progress(3, 41)).step();
    e.setWithProgress("", progress(4, 44)).step();
  }
  return e;
}

// A whole upload of the image that the device accepts.
std::vector<std::string> successCalls(bool verbose, bool reboot) {
  Expected e = recordsSent(verbose, reboot);
  if (verbose) {
    e.append("Recieved: " + kSuccess4 + "\nTransfer successful.\n");
    if (reboot) e.append("Sending reboot...\n");
  } else {
    e.set("Transfer successful.\n");
    if (reboot) e.set("Sending reboot...\n");
  }
  return e.complete(true).calls();
}

std::string wire(const std::vector<std::string>& records, const std::string& tail = "") {
  std::string bytes = "~pgm!";
  for (const auto& r : records) bytes += r;
  return bytes + tail;
}

struct Scenario {
  std::string name;
  bool verbose = false;
  bool reboot = false;
  std::vector<std::string> image = kImage;
  std::function<void(sim::DeviceBehaviour&)> device = [](sim::DeviceBehaviour&) {};
  std::vector<std::string> calls;            // the sink's calls, in order
  std::vector<std::string> deviceRecords;    // records the device read, resends included
  std::string deviceBytes;                   // every byte the device read
  int result = -1;
};

void PrintTo(const Scenario& s, std::ostream* os) { *os << s.name; }

sim::RecordAction before(unsigned at, std::vector<std::string> replies) {
  sim::RecordAction a;
  a.at = at;
  a.before = std::move(replies);
  return a;
}

sim::RecordAction answer(unsigned at, std::string reply) {
  sim::RecordAction a;
  a.at = at;
  a.answer = std::move(reply);
  return a;
}

sim::RecordAction silentAfter(unsigned at, std::vector<std::string> replies) {
  sim::RecordAction a = before(at, std::move(replies));
  a.silent = true;
  return a;
}

sim::RecordAction resend(unsigned at) {
  sim::RecordAction a;
  a.at = at;
  a.resends = 1;
  return a;
}

std::vector<Scenario> protocolScenarios() {
  std::vector<Scenario> all;
  const std::vector<std::string> everything = {H, D1, D2, E};

  // Success, plain and with noise between replies.
  for (const bool verbose : {false, true}) {
    for (const bool reboot : {false, true}) {
      Scenario s;
      s.name = std::string("Success") + (reboot ? "WithReboot" : "");
      s.verbose = verbose;
      s.reboot = reboot;
      s.calls = successCalls(verbose, reboot);
      s.deviceRecords = everything;
      s.deviceBytes = wire(everything, reboot ? "b" : "");
      s.result = 0;
      all.push_back(s);

      if (reboot) continue;
      s.name = "NoiseBetweenReplies";
      s.device = [](sim::DeviceBehaviour& b) { b.noise = "\r\n \t"; };
      all.push_back(s);

      // A success report and a stray program-mode answer while records remain are ignored;
      // in verbose mode their lines are dropped by the next reply.
      s.name = "SuccessReportDuringTransfer";
      s.device = [](sim::DeviceBehaviour& b) {
        b.actions = {before(2, {"s00000001", "~pgm!?"})};
      };
      all.push_back(s);
    }
  }

  for (const bool verbose : {false, true}) {
    // A one-record image goes from the header straight to the final phase.
    {
      Scenario s;
      s.name = "OneRecordImage";
      s.verbose = verbose;
      s.image = {H};
      s.device = [](sim::DeviceBehaviour& b) { b.actions = {answer(1, sim::successReport(1))}; };
      Expected e = headerSent(verbose);
      if (verbose) {
        e.append("Recieved: " + sim::successReport(1) + "\nTransfer successful.\n");
      } else {
        e.set("Transfer successful.\n");
      }
      s.calls = e.complete(true).calls();
      s.deviceRecords = {H};
      s.deviceBytes = wire({H});
      s.result = 0;
      all.push_back(s);
    }
    // READY_TX after the last record.
    {
      Scenario s;
      s.name = "ReadyTxAfterLastRecord";
      s.verbose = verbose;
      s.device = [](sim::DeviceBehaviour& b) { b.actions = {answer(kEnd, "n")}; };
      Expected e = recordsSent(verbose);
      if (verbose) {
        e.append("Recieved: n\nERROR: Recieved unexpected response.\n").append(kFinalFailed);
      } else {
        e.set("ERROR: Recieved unexpected response.\n").set(kFinalFailed);
      }
      s.calls = e.complete(false).calls();
      s.deviceRecords = everything;
      s.deviceBytes = wire(everything);
      all.push_back(s);
    }
    // Resend requests after the header and after the last record.
    {
      Scenario s;
      s.name = "ResendHeaderAndLastRecord";
      s.verbose = verbose;
      s.device = [](sim::DeviceBehaviour& b) { b.actions = {resend(1), resend(kEnd)}; };
      Expected e = headerSent(verbose);
      if (verbose) {
        e.append("Recieved: r\nResending: " + H + "\n");
        e.append("Recieved: n\nRecieved: READY_TX\n").append("Sending: " + D1 + "\n").step();
        e.append("Recieved: n\nSending: " + D2 + "\n").step();
        e.append("Recieved: n\nSending: " + E + "\n").step();
        e.append("Recieved: r\nResending: " + E + "\n");
        e.append("Recieved: " + kSuccess4 + "\nTransfer successful.\n");
      } else {
        // Nothing of a resend shows in the normal log, and no progress step.
        e.set("Recieved: READY_TX\n").setWithProgress("", progress(2, 30)).step();
        e.setWithProgress("", progress(3, 41)).step();
        e.setWithProgress("", progress(4, 44)).step();
        e.set("Transfer successful.\n");
      }
      s.calls = e.complete(true).calls();
      s.deviceRecords = {H, H, D1, D2, E, E};
      s.deviceBytes = wire(s.deviceRecords);
      s.result = 0;
      all.push_back(s);
    }
    // ACK_WAIT while the header is the last record sent, later in the transfer, and after
    // the last record.
    {
      Scenario s;
      s.name = "AckWaitInEveryPhase";
      s.verbose = verbose;
      s.device = [](sim::DeviceBehaviour& b) {
        b.actions = {before(1, {"t002"}), before(2, {"t003"}), before(kEnd, {"t001"})};
      };
      Expected e = headerSent(verbose);
      if (verbose) {
        e.append("Recieved: t002\nRecieved: ACK_WAIT(2 secs)\n");
        e.append("Recieved: n\nRecieved: READY_TX\n").append("Sending: " + D1 + "\n").step();
        // "Recieved: t003" is dropped by the next reply.
        e.append("Recieved: n\nSending: " + D2 + "\n").step();
        e.append("Recieved: n\nSending: " + E + "\n").step();
        e.append("Recieved: t001\nRecieved: ACK_WAIT(1 secs)\n");
        e.append("Recieved: " + kSuccess4 + "\nTransfer successful.\n");
      } else {
        e.set("Recieved: ACK_WAIT(2 secs)\n");
        e.set("Recieved: READY_TX\n").setWithProgress("", progress(2, 30)).step();
        e.setWithProgress("", progress(3, 41)).step();
        e.setWithProgress("", progress(4, 44)).step();
        e.set("Recieved: ACK_WAIT(1 secs)\n");
        e.set("Transfer successful.\n");
      }
      s.calls = e.complete(true).calls();
      s.deviceRecords = everything;
      s.deviceBytes = wire(everything);
      s.result = 0;
      all.push_back(s);
    }
    // ACK_WAIT 0 makes the next wait 0 ms: with nothing buffered it times out at once.
    {
      Scenario s;
      s.name = "AckWaitZeroInTransfer";
      s.verbose = verbose;
      s.device = [](sim::DeviceBehaviour& b) { b.actions = {silentAfter(2, {"t000"})}; };
      Expected e = headerSent(verbose);
      if (verbose) {
        e.append("Recieved: n\nRecieved: READY_TX\n").append("Sending: " + D1 + "\n").step();
        // The unpublished "Recieved:" line goes out with the closing text.
        e.append("Recieved: t000\n" + kTimedOut);
      } else {
        e.set("Recieved: READY_TX\n").setWithProgress("", progress(2, 30)).step();
        e.set(kTimedOut);
      }
      s.calls = e.complete(false).calls();
      s.deviceRecords = {H, D1};
      s.deviceBytes = wire(s.deviceRecords);
      all.push_back(s);
    }
    {
      Scenario s;
      s.name = "AckWaitZeroInFinalPhase";
      s.verbose = verbose;
      s.device = [](sim::DeviceBehaviour& b) { b.actions = {silentAfter(kEnd, {"t000"})}; };
      Expected e = recordsSent(verbose);
      if (verbose) {
        e.append("Recieved: t000\nRecieved: ACK_WAIT(0 secs)\n").append(kTimedOut);
      } else {
        e.set("Recieved: ACK_WAIT(0 secs)\n").set(kTimedOut);
      }
      s.calls = e.complete(false).calls();
      s.deviceRecords = everything;
      s.deviceBytes = wire(everything);
      all.push_back(s);
    }
    // Warnings in both phases; the normal log keeps the progress line at its end.
    {
      Scenario s;
      s.name = "Warnings";
      s.verbose = verbose;
      s.device = [](sim::DeviceBehaviour& b) {
        b.actions = {before(2, {"w001000"}), before(3, {"W123456"}), before(kEnd, {"wFE0000"})};
      };
      Expected e = headerSent(verbose);
      if (verbose) {
        e.append("Recieved: n\nRecieved: READY_TX\n").append("Sending: " + D1 + "\n").step();
        e.append("Recieved: w001000\nWARNING: Bad checksum on record 2.\n");
        e.append("Recieved: n\nSending: " + D2 + "\n").step();
        e.append("Recieved: W123456\nWARNING: W123456\n");
        e.append("Recieved: n\nSending: " + E + "\n").step();
        e.append("Recieved: wFE0000\nWARNING: Bad checksum on record 4.\n");
        e.append("Recieved: " + kSuccess4 + "\nTransfer successful.\n");
      } else {
        e.set("Recieved: READY_TX\n").setWithProgress("", progress(2, 30)).step();
        e.setWithProgress("WARNING: Bad checksum on record 2.\n", progress(2, 30));
        e.setWithProgress("", progress(3, 41)).step();
        e.setWithProgress("WARNING: W123456\n", progress(3, 41));
        e.setWithProgress("", progress(4, 44)).step();
        e.setWithProgress("WARNING: Bad checksum on record 4.\n", progress(4, 44));
        e.set("Transfer successful.\n");
      }
      s.calls = e.complete(true).calls();
      s.deviceRecords = everything;
      s.deviceBytes = wire(everything);
      s.result = 0;
      all.push_back(s);
    }
    // Error reports end the transfer phase; the record number is that of the last record sent.
    for (const auto& [name, report, text] :
         std::vector<std::tuple<std::string, std::string, std::string>>{
             {"ErrorInTransfer", "e001004", "Incorrect number of records recieved"},
             {"BadChecksumInTransfer", "EFE0009", "Bad checksum on record 3."},
             {"UnknownErrorInTransfer", "e011001", "e011001"}}) {
      Scenario s;
      s.name = name;
      s.verbose = verbose;
      s.device = [report = report](sim::DeviceBehaviour& b) { b.actions = {answer(3, report)}; };
      Expected e = headerSent(verbose);
      if (verbose) {
        e.append("Recieved: n\nRecieved: READY_TX\n").append("Sending: " + D1 + "\n").step();
        e.append("Recieved: n\nSending: " + D2 + "\n").step();
        e.append("Recieved: " + report + "\nERROR: " + text + "\n").append(kTransferFailed);
      } else {
        e.set("Recieved: READY_TX\n").setWithProgress("", progress(2, 30)).step();
        e.setWithProgress("", progress(3, 41)).step();
        e.set("ERROR: " + text + "\n").set(kTransferFailed);
      }
      s.calls = e.complete(false).calls();
      s.deviceRecords = {H, D1, D2};
      s.deviceBytes = wire(s.deviceRecords);
      all.push_back(s);
    }
    // Error reports after the last record use the final table.
    {
      Scenario s;
      s.name = "ErrorInFinalPhase";
      s.verbose = verbose;
      s.device = [](sim::DeviceBehaviour& b) { b.actions = {answer(kEnd, "e001004")}; };
      Expected e = recordsSent(verbose);
      if (verbose) {
        e.append("Recieved: e001004\nERROR: Incorrect number of records recieved.\n");
        e.append(kFinalFailed);
      } else {
        e.set("ERROR: Incorrect number of records recieved.\n").set(kFinalFailed);
      }
      s.calls = e.complete(false).calls();
      s.deviceRecords = everything;
      s.deviceBytes = wire(everything);
      all.push_back(s);
    }
    // A reply broken off by a byte that cannot follow: "Upload failed", not "timed out".
    {
      Scenario s;
      s.name = "IncompleteReplyInTransfer";
      s.verbose = verbose;
      s.device = [](sim::DeviceBehaviour& b) { b.actions = {silentAfter(2, {"w00100G"})}; };
      Expected e = headerSent(verbose);
      if (verbose) {
        e.append("Recieved: n\nRecieved: READY_TX\n").append("Sending: " + D1 + "\n").step();
        e.append(kTransferFailed);
      } else {
        e.set("Recieved: READY_TX\n").setWithProgress("", progress(2, 30)).step();
        e.set(kTransferFailed);
      }
      s.calls = e.complete(false).calls();
      s.deviceRecords = {H, D1};
      s.deviceBytes = wire(s.deviceRecords);
      all.push_back(s);
    }
    {
      Scenario s;
      s.name = "IncompleteReplyInFinalPhase";
      s.verbose = verbose;
      s.device = [](sim::DeviceBehaviour& b) { b.actions = {silentAfter(kEnd, {"s0000x"})}; };
      Expected e = recordsSent(verbose);
      if (verbose) {
        e.append(kFinalFailed);
      } else {
        e.set(kFinalFailed);
      }
      s.calls = e.complete(false).calls();
      s.deviceRecords = everything;
      s.deviceBytes = wire(everything);
      all.push_back(s);
    }
    // Comments show only in the verbose log; in the final phase without a line end.
    {
      Scenario s;
      s.name = "Comments";
      s.verbose = verbose;
      s.device = [](sim::DeviceBehaviour& b) {
        b.actions = {before(1, {"/* hello */"}), before(kEnd, {"/* done */"})};
      };
      Expected e = headerSent(verbose);
      if (verbose) {
        e.append("Recieved: /* hello */\n/* hello */\n");
        e.append("Recieved: n\nRecieved: READY_TX\n").append("Sending: " + D1 + "\n").step();
        e.append("Recieved: n\nSending: " + D2 + "\n").step();
        e.append("Recieved: n\nSending: " + E + "\n").step();
        e.append("Recieved: /* done */\n/* done */");
        e.append("Recieved: " + kSuccess4 + "\nTransfer successful.\n");
      } else {
        e.set("Recieved: READY_TX\n").setWithProgress("", progress(2, 30)).step();
        e.setWithProgress("", progress(3, 41)).step();
        e.setWithProgress("", progress(4, 44)).step();
        e.set("Transfer successful.\n");
      }
      s.calls = e.complete(true).calls();
      s.deviceRecords = everything;
      s.deviceBytes = wire(everything);
      s.result = 0;
      all.push_back(s);
    }
    // Handshake failures post the whole log in both modes and write nothing after "~pgm!".
    for (const auto& [name, change, line] :
         std::vector<std::tuple<std::string, std::function<void(sim::DeviceBehaviour&)>,
                                std::string>>{
             {"HandshakeDenied", [](sim::DeviceBehaviour& b) { b.programMode = sim::ProgramMode::Deny; },
              "ERROR: Request denied.\n"},
             {"HandshakeNotSupported",
              [](sim::DeviceBehaviour& b) { b.programMode = sim::ProgramMode::NotSupported; },
              "ERROR: Request not supported by device.\n"},
             {"HandshakeIncorrect",
              [](sim::DeviceBehaviour& b) { b.actions = {answer(sim::kProgramRequest, "n")}; },
              "ERROR: Recieved incorrect response from device.\n"},
             {"HandshakePartial",
              [](sim::DeviceBehaviour& b) {
                b.programMode = sim::ProgramMode::Partial;
                b.partialAnswer = "~pgN";
              },
              "ERROR: Recieved incomplete response from unit.\n"}}) {
      Scenario s;
      s.name = name;
      s.verbose = verbose;
      s.device = change;
      s.calls = started().set(line).complete(false).calls();
      s.deviceBytes = wire({});
      all.push_back(s);
    }
    // An empty record list has no header: the unexpected-exception ending, after the
    // handshake lines were shown once.
    {
      Scenario s;
      s.name = "EmptyRecordList";
      s.verbose = verbose;
      s.image = {};
      Expected e = started();
      e.set(kAccepted);
      if (verbose) {
        e.append("Operation failed.\n");
      } else {
        e.set("Operation failed.\n");
      }
      s.calls = e.reset().call(kErrorBox).complete(false).calls();
      s.deviceBytes = wire({});
      all.push_back(s);
    }
  }
  // Every failure again with the reboot option on: a failed upload sends no reboot request.
  const std::size_t plain = all.size();
  for (std::size_t i = 0; i < plain; ++i) {
    if (all[i].result == 0 || all[i].reboot) continue;
    Scenario s = all[i];
    s.name += "WithReboot";
    s.reboot = true;
    for (auto& call : s.calls) {
      const std::size_t at = call.find("Port: COM7.\n");
      if (at != std::string::npos) call.replace(at, 12, "Port: COM7, Reboot: True.\n");
    }
    all.push_back(s);
  }
  for (auto& s : all) s.name = (s.verbose ? "Verbose_" : "Normal_") + s.name;
  return all;
}

std::size_t threadCount() {
  std::size_t count = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/task"))
    ++count;
  return count;
}

// Threads that have been joined can linger in /proc for a moment, also in the count taken
// before (a port opened just before it, seen under qemu): so the count must come down to at
// most that one. A thread left running keeps it above.
bool threadCountComesDownTo(std::size_t expected) {
  const auto deadline = std::chrono::steady_clock::now() + 5s;
  while (threadCount() > expected) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

class UploadWorkerTest : public testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/pyrelle-upload-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    portDir_ = pattern;
    ASSERT_EQ(::setenv("PYRELLE_PORT_DIR", portDir_.c_str(), 1), 0);
    settings_.init(1, kPort);
    settings_.setBaud(9600);
  }

  void TearDown() override {
    if (sim_) sim_->stop();
    sim_.reset();
    std::error_code ignored;
    std::filesystem::remove_all(portDir_, ignored);
    ::unsetenv("PYRELLE_PORT_DIR");
  }

  void startDevice(sim::DeviceBehaviour behaviour) {
    sim_ = std::make_unique<sim::DeviceSimulator>(std::move(behaviour));
    portPath_ = sim_->linkAs(portDir_, kPort);
    sim_->start();
  }

  void useImage(const std::vector<std::string>& image) {
    records_.clear();
    for (const auto& r : image) records_.append(r);
  }

  std::unique_ptr<UploadJob> makeJob(bool verbose, bool reboot, const std::string& portName = "COM7") {
    auto job = std::unique_ptr<UploadJob>(new UploadJob{kImagePath, portName, settings_, records_,
                                                        reboot, verbose, static_cast<int>(records_.size()),
                                                        kTotalBytes, sink_, abort_});
    return job;
  }

  // Runs the worker on a thread of its own, as the window does; a run that does not end
  // within the limit is aborted so that the test fails instead of hanging.
  int runWorker(std::unique_ptr<UploadJob> job) {
    const std::size_t threadsBefore = threadCount();
    std::packaged_task<int(std::unique_ptr<UploadJob>)> task(UploadWorker);
    std::future<int> result = task.get_future();
    std::thread worker(std::move(task), std::move(job));
    const bool ended = result.wait_for(30s) == std::future_status::ready;
    if (!ended) abort_->request();
    worker.join();
    EXPECT_TRUE(ended) << "the upload did not end within 30 s";
    EXPECT_TRUE(threadCountComesDownTo(threadsBefore)) << "a thread outlived the upload";
    return result.get();
  }

  // The device's records and bytes once it has read as many bytes as expected (or a bound).
  void expectDeviceRead(const std::vector<std::string>& records, const std::string& bytes) {
    ASSERT_TRUE(sim_);
    sim_->waitUntil([&](const sim::DeviceObservation& o) { return o.received.size() >= bytes.size(); },
                    5s);
    EXPECT_EQ(sim_->rawReceived(), bytes);
    EXPECT_EQ(sim_->records(), records);
  }

  // The run left the port free and no thread behind.
  void expectPortFreeAgain() {
    const std::size_t threadsBefore = threadCount();
    EXPECT_NO_THROW({ SPCommUtility again(settings_); });
    EXPECT_TRUE(threadCountComesDownTo(threadsBefore));
  }

  std::string portDir_;
  std::string portPath_;
  CommSettings settings_;
  RecordList records_;
  RecordingSink sink_;
  std::shared_ptr<UploadAbort> abort_ = std::make_shared<UploadAbort>();
  std::unique_ptr<sim::DeviceSimulator> sim_;
};

class UploadScenario : public UploadWorkerTest, public testing::WithParamInterface<Scenario> {};

TEST_P(UploadScenario, ReportsEveryStepAndSendsEveryRecordOnce) {
  const Scenario& s = GetParam();
  sim::DeviceBehaviour behaviour;
  behaviour.instant = true;
  s.device(behaviour);
  startDevice(behaviour);
  useImage(s.image);

  EXPECT_EQ(runWorker(makeJob(s.verbose, s.reboot)), s.result);

  EXPECT_EQ(sink_.calls(), s.calls);
  if (s.reboot) {
    // Whatever the run wrote reaches the device before a byte written after it, so a late
    // reboot request cannot slip past the comparison.
    EXPECT_TRUE(SPCommUtility(settings_).sendText(kFence));
    expectDeviceRead(s.deviceRecords, s.deviceBytes + kFence);
  } else {
    expectDeviceRead(s.deviceRecords, s.deviceBytes);
  }
  expectPortFreeAgain();
}

std::vector<Scenario> scenariosWithReboot(bool reboot) {
  std::vector<Scenario> chosen;
  for (const auto& s : protocolScenarios())
    if (s.reboot == reboot) chosen.push_back(s);
  return chosen;
}

INSTANTIATE_TEST_SUITE_P(Device, UploadScenario, testing::ValuesIn(scenariosWithReboot(false)),
                         [](const auto& info) { return info.param.name; });

// The reboot request is written just before the port is released: it must still arrive.
INSTANTIATE_TEST_SUITE_P(RebootDevice, UploadScenario,
                         testing::ValuesIn(scenariosWithReboot(true)),
                         [](const auto& info) { return info.param.name; });

// The one test that waits the full handshake limit.
TEST_F(UploadWorkerTest, SilentDeviceTimesOutTheHandshake) {
  sim::DeviceBehaviour behaviour;
  behaviour.instant = true;
  behaviour.programMode = sim::ProgramMode::Silent;
  startDevice(behaviour);
  useImage(kImage);

  EXPECT_EQ(runWorker(makeJob(false, false)), -1);

  EXPECT_EQ(sink_.calls(), started().set("ERROR: Initial request timed out!\n").complete(false).calls());
  expectDeviceRead({}, "~pgm!");
  expectPortFreeAgain();
}

TEST_F(UploadWorkerTest, PacedDeviceTakesTheWholeImage) {
  sim::DeviceBehaviour behaviour;  // keeps to 9600 baud
  behaviour.noise = "\r\n";
  startDevice(behaviour);
  useImage(kImage);

  EXPECT_EQ(runWorker(makeJob(true, false)), 0);

  EXPECT_EQ(sink_.calls(), successCalls(true, false));
  expectDeviceRead(kImage, wire(kImage));
  expectPortFreeAgain();
}

TEST_F(UploadWorkerTest, PacedDeviceGetsTheRebootRequestLast) {
  sim::DeviceBehaviour behaviour;
  behaviour.noise = "\r\n";
  startDevice(behaviour);
  useImage(kImage);

  EXPECT_EQ(runWorker(makeJob(true, true)), 0);

  EXPECT_EQ(sink_.calls(), successCalls(true, true));
  expectDeviceRead(kImage, wire(kImage, "b"));
  EXPECT_TRUE(sim_->waitForReboot(5s));
  expectPortFreeAgain();
}

// The progress reaches the sink as values: a terminal or a script never reads the log's
// wording. Only the normal log shows a progress line.
// After an ACK_WAIT of one second the device takes two over a later answer: the usual five
// seconds apply again, the ACK_WAIT served its one wait only.
TEST_F(UploadWorkerTest, AckWaitSetsOnlyTheNextWait) {
  sim::DeviceBehaviour behaviour;
  behaviour.instant = true;
  sim::RecordAction slow;
  slow.at = 3;
  slow.delay = 2s;
  behaviour.actions = {before(1, {"t001"}), slow};
  startDevice(behaviour);
  useImage(kImage);

  const auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(runWorker(makeJob(false, false)), 0);
  EXPECT_GE(std::chrono::steady_clock::now() - started, 2s) << "the late answer came early";

  expectDeviceRead(kImage, wire(kImage));
  const std::vector<std::string> calls = sink_.calls();
  EXPECT_NE(std::find(calls.begin(), calls.end(),
                      "set:Opening: " + kImagePath + "\nPort: COM7.\nSent:    Initiate program "
                      "upload\n" + kAccepted + "Recieved: ACK_WAIT(1 secs)\n"),
            calls.end());
}

class ProgressValues : public UploadWorkerTest, public testing::WithParamInterface<bool> {};

TEST_P(ProgressValues, ArriveBesideTheLog) {
  const bool verbose = GetParam();
  sim::DeviceBehaviour behaviour;
  behaviour.instant = true;
  startDevice(behaviour);
  useImage(kImage);

  EXPECT_EQ(runWorker(makeJob(verbose, false)), 0);

  const std::vector<std::string> steps = {"step 1/4 11/44", "step 2/4 30/44", "step 3/4 41/44",
                                          "step 4/4 44/44"};
  const std::vector<std::string> withLines = {"step 1/4 11/44", "line 2/4 30/44",
                                              "step 2/4 30/44", "line 3/4 41/44",
                                              "step 3/4 41/44", "line 4/4 44/44",
                                              "step 4/4 44/44"};
  EXPECT_EQ(sink_.progress(), verbose ? steps : withLines);
}

INSTANTIATE_TEST_SUITE_P(BothModes, ProgressValues, testing::Bool(),
                         [](const auto& info) { return info.param ? "Verbose" : "Normal"; });

class PortFailure : public UploadWorkerTest, public testing::WithParamInterface<bool> {};

TEST_P(PortFailure, PortHeldByAnotherProgram) {
  const bool verbose = GetParam();
  startDevice({});
  useImage(kImage);
  const int holder = ::open(portPath_.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(holder, 0);
  ASSERT_EQ(::flock(holder, LOCK_EX | LOCK_NB), 0);

  EXPECT_EQ(runWorker(makeJob(verbose, false)), -1);
  ::close(holder);

  Expected e;
  e.set("Opening: " + kImagePath + "\n").reset().set("Port: COM7.\n");
  if (verbose) {
    e.append("Unable to open port COM7\n");  // the first two lines are shown once only
  } else {
    e.set("Unable to open port COM7\n");
  }
  // The system's reason goes to the sink before the box, for a terminal to show.
  const std::string reason = portPath_ + ": " + std::system_category().message(EWOULDBLOCK);
  e.reset().call("detail:" + reason).call(kWarningBox).complete(false);
  EXPECT_EQ(sink_.calls(), e.calls());
  expectDeviceRead({}, "");
  expectPortFreeAgain();
}

TEST_P(PortFailure, MissingPort) {
  const bool verbose = GetParam();
  startDevice({});
  useImage(kImage);
  settings_.init(1, 9);  // no COM9 in the port folder

  EXPECT_EQ(runWorker(makeJob(verbose, true, "COM9")), -1);

  Expected e;
  e.set("Opening: " + kImagePath + "\n").reset().set("Port: COM9, Reboot: True.\n");
  if (verbose) {
    e.append("Unable to open port COM9\n");
  } else {
    e.set("Unable to open port COM9\n");
  }
  const std::string reason = portDir_ + "/COM9: " + std::system_category().message(ENOENT);
  e.reset().call("detail:" + reason).call(kWarningBox).complete(false);
  EXPECT_EQ(sink_.calls(), e.calls());
  expectDeviceRead({}, "");
}

// A text copy for the window that cannot be made once the port is open: the unexpected
// exception ending, whose chunk holds the line the window never got.
TEST_P(PortFailure, TextCopyFailsAfterThePortOpened) {
  const bool verbose = GetParam();
  startDevice({});
  useImage(kImage);
  sink_.failingCall = 3;  // the post of "Sent:    Initiate program upload"

  EXPECT_EQ(runWorker(makeJob(verbose, false)), -1);

  Expected e;
  e.set("Opening: " + kImagePath + "\n").reset().set("Port: COM7.\n").call("throw");
  if (verbose) {
    e.append("Sent:    Initiate program upload\nOperation failed.\n");
  } else {
    e.set("Sent:    Initiate program upload\nOperation failed.\n");
  }
  EXPECT_EQ(sink_.calls(), e.reset().call(kErrorBox).complete(false).calls());
  expectDeviceRead({}, "");
  expectPortFreeAgain();
}

INSTANTIATE_TEST_SUITE_P(BothModes, PortFailure, testing::Bool(),
                         [](const auto& info) { return info.param ? "Verbose" : "Normal"; });

TEST_F(UploadWorkerTest, AbortBeforeTheRunEndsItAtTheHandshake) {
  sim::DeviceBehaviour behaviour;
  behaviour.instant = true;
  startDevice(behaviour);
  useImage(kImage);
  abort_->request();

  EXPECT_EQ(runWorker(makeJob(false, false)), -1);

  EXPECT_EQ(sink_.calls(), started().set("ERROR: Initial request timed out!\n").complete(false).calls());
  expectDeviceRead({}, "");
  expectPortFreeAgain();
}

TEST_F(UploadWorkerTest, AbortDuringALongWaitEndsTheRunAsTimedOut) {
  sim::DeviceBehaviour behaviour;
  behaviour.instant = true;
  behaviour.actions = {silentAfter(2, {"t999"})};
  startDevice(behaviour);
  useImage(kImage);

  const std::size_t threadsBefore = threadCount();
  std::packaged_task<int(std::unique_ptr<UploadJob>)> task(UploadWorker);
  std::future<int> result = task.get_future();
  std::thread worker(std::move(task), makeJob(false, false));
  const bool waiting = sim_->waitForEndedUploads(1, 10s);  // the device fell silent
  abort_->request();
  const bool ended = result.wait_for(10s) == std::future_status::ready;
  if (!ended) ADD_FAILURE() << "the aborted upload did not end";
  worker.join();
  ASSERT_TRUE(waiting);
  EXPECT_EQ(result.get(), -1);
  EXPECT_TRUE(threadCountComesDownTo(threadsBefore));

  Expected e = headerSent(false);
  e.set("Recieved: READY_TX\n").setWithProgress("", progress(2, 30)).step().set(kTimedOut);
  EXPECT_EQ(sink_.calls(), e.complete(false).calls());
  expectDeviceRead({H, D1}, wire({H, D1}));
  expectPortFreeAgain();
}

}  // namespace
}  // namespace pyrelle
