#pragma once
// A simulated target device on a pseudo-terminal, for tests, benchmarks and the demo.
//
// The simulator owns a pty pair. The host (the uploader) opens the slave side by its path (or
// through a COM<n> link made by linkAs); the simulator serves the master side on its own thread:
// it waits for "~pgm!", answers it, takes records framed by their S-record byte count (records
// arrive without line ends), checks each one's count and checksum and answers READY_TX ("n"),
// a resend request, warnings, comments, errors or the success report as its DeviceBehaviour says.
// After a success report a "b" is the reboot request. It then waits for the next "~pgm!", so one
// simulator serves any number of uploads.
//
// Record numbers are 1-based and count records received for the first time in one upload:
// the header is record 1; a record resent on the device's own request keeps its number.
//
// Thread rules: construct, linkAs, start, stop and destroy on one thread; the observation
// accessors and the waits may be called from any thread at any time.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace pyrelle::sim {

using Clock = std::chrono::steady_clock;

// Places a RecordAction can name besides a record number.
inline constexpr unsigned kProgramRequest = 0;  // the answer to "~pgm!"
inline constexpr unsigned kEndRecord = std::numeric_limits<unsigned>::max();  // S7, S8 or S9

// How the device answers the program-mode request "~pgm!".
enum class ProgramMode {
  Accept,        // "~pgm!V"
  Deny,          // "~pgm!X"
  NotSupported,  // "~pgm!?"
  Silent,        // no answer
  Partial,       // DeviceBehaviour::partialAnswer, e.g. "~pg"
};

// Something the device does at one place of an upload instead of, or before, its usual answer.
// At a place the steps run in this order: the resend requests (each "r" followed by reading the
// record again), the `before` replies, the babble, the delay, and last the answer (or silence,
// hang-up, or stopping to read). Several actions may name the same place: their steps run in
// the order of DeviceBehaviour::actions, and the first one with an ending (answer, silent,
// hangUp, stopReading) decides how the place ends.
struct RecordAction {
  unsigned at = 1;      // record number (1 = header), kEndRecord or kProgramRequest
  unsigned upload = 0;  // 0: in every upload; n: only in the n-th upload (n-th "~pgm!")

  unsigned resends = 0;             // ask for the record again ("r") this many times; not at "~pgm!"
  std::vector<std::string> before;  // replies sent first, in order, byte for byte:
                                    // "t005" (ACK_WAIT), "w001000", "/* text */", anything
  std::size_t babble = 0;           // then this many random bytes (seeded by babbleSeed)
  std::chrono::milliseconds delay{0};         // then a pause before the answer
  std::chrono::milliseconds byteInterval{0};  // everything sent at this place goes out one byte
                                              // per interval (the first byte at once)

  // Endings. None set: the usual answer ("n", the success report, or the program-mode answer).
  std::optional<std::string> answer;  // sent in place of the usual answer, byte for byte:
                                      // "e001005", "efe000c", "n" after the end record, ...
                                      // On the device's side, "~pgm!V" accepts program mode,
                                      // "n"/"N" before the end record asks for the next record,
                                      // "s"/"S"... after the end record is a success; any other
                                      // answer ends the upload as failed.
  bool silent = false;       // answer nothing; the device waits for the next "~pgm!"
  bool hangUp = false;       // close both ends of the pty: the host sees a hang-up and the
                             // simulator serves no more
  bool stopReading = false;  // stop draining the line for good; first sends blindReadyTx
                             // times "n" so that the host keeps writing records nobody reads.
                             // The host's writes block once the pty holds about 20 KB.
  unsigned blindReadyTx = 0;
};

struct DeviceBehaviour {
  ProgramMode programMode = ProgramMode::Accept;
  std::string partialAnswer = "~pg";  // the answer of ProgramMode::Partial

  // Paced (the default): the device keeps to the real line rate, each byte received or sent
  // costing 10 bits at baudRate (1/960 s at 9600 baud). Instant: it answers at once.
  bool instant = false;
  unsigned baudRate = 9600;

  std::string noise;  // sent before every reply, e.g. "\r\n" or blanks

  // The device's own letters in upper case: READY_TX "N", resend "R", success "S...".
  bool upperCase = false;

  std::vector<RecordAction> actions;

  // When set, the records of the latest upload are written there, one per line ("\n"), each
  // once (a resent record replaces its first copy); the file is rewritten by every upload.
  std::string recordFile;

  std::uint32_t babbleSeed = 1;
};

enum class UploadOutcome {
  Success,         // success report sent
  Failed,          // the device sent an ending answer: error report, "~pgm!X", "~pgm!?",
                   // a partial program-mode answer, "n" after the end record, ...
  Silent,          // the device fell silent
  HungUp,          // the device hung up
  StoppedReading,  // the device stopped reading
  Abandoned,       // a new "~pgm!" arrived in the middle of an upload
};

// One upload as the device saw it, from "~pgm!" to its ending.
struct UploadReport {
  unsigned number = 0;          // 1-based count of "~pgm!" received
  UploadOutcome outcome = UploadOutcome::Success;
  unsigned records = 0;         // records received for the first time (header included)
  unsigned resentRecords = 0;   // records received again on the device's request
  std::string lastReply;        // the last reply sent in this upload, without noise ("" if none)
};

// How long the host took to send the next record after the device asked for it.
struct Turnaround {
  unsigned record = 0;               // number of the record that followed (1 after "~pgm!V")
  Clock::time_point readySent;       // the last byte of "~pgm!V" or "n" written to the line
  Clock::time_point recordStarted;   // the first byte of the next record read from the line
};

struct DeviceObservation {
  std::vector<std::string> records;  // every record received, in order, resends included
  std::string received;              // every byte read from the line
  std::string sent;                  // every byte written to the line
  unsigned programRequests = 0;      // "~pgm!" received
  unsigned completedUploads = 0;     // success reports sent
  unsigned rebootRequests = 0;       // "b" received after a success report
  bool rebootLast = false;           // the last byte received is such a "b"
  bool hungUp = false;
  bool readingStopped = false;
  std::vector<UploadReport> uploads;  // ended uploads, in order
  std::vector<Turnaround> turnarounds;
};

class DeviceSimulator {
 public:
  // Creates the pty (slave raw, 9600 baud) and keeps a descriptor of the slave open so the
  // master never sees a hang-up between uploads. Throws std::system_error.
  explicit DeviceSimulator(DeviceBehaviour behaviour = {});
  // stop(), then closes the pty and removes the links made by linkAs.
  ~DeviceSimulator();
  DeviceSimulator(const DeviceSimulator&) = delete;
  DeviceSimulator& operator=(const DeviceSimulator&) = delete;

  const DeviceBehaviour& behaviour() const { return behaviour_; }

  // The slave's path, e.g. /dev/pts/7.
  const std::string& devicePath() const { return devicePath_; }

  // Makes the link portDir/COM<comNumber> -> devicePath() (replacing an older link of that
  // name) and returns its path; with PYRELLE_PORT_DIR=portDir the uploader's COM<comNumber>
  // leads here. The destructor removes it. Throws std::system_error.
  std::string linkAs(const std::string& portDir, int comNumber);

  // Called on the simulator's thread: when an upload ends, and when a reboot request arrives.
  // Set them before start(); they must not call stop() or destroy the simulator.
  void onUploadEnded(std::function<void(const UploadReport&)> handler);
  void onRebootRequest(std::function<void()> handler);

  // Serves uploads on the simulator's own thread until stop(). It may be started again after
  // stop(); it then waits for the next "~pgm!". Throws std::system_error.
  void start();
  // Wakes the thread and joins it; returns within a short bounded time. Idempotent.
  void stop();

  // Observation, thread-safe; each returns a copy.
  DeviceObservation observation() const;
  std::vector<std::string> records() const;
  std::string rawReceived() const;
  std::string rawSent() const;
  unsigned completedUploads() const;
  bool rebootRequestedLast() const;
  std::vector<UploadReport> uploads() const;
  std::vector<Turnaround> turnarounds() const;
  // Forgets everything observed so far (e.g. between benchmark runs); counters restart at 0.
  void clearObservation();

  // Bounded waits; true when the condition held before the time-out.
  bool waitForUploads(unsigned completed, std::chrono::milliseconds timeout) const;
  bool waitForEndedUploads(unsigned ended, std::chrono::milliseconds timeout) const;
  bool waitForRecords(std::size_t count, std::chrono::milliseconds timeout) const;
  bool waitForReboot(std::chrono::milliseconds timeout) const;
  // `condition` runs under the simulator's lock: keep it short, call nothing of the simulator.
  bool waitUntil(const std::function<bool(const DeviceObservation&)>& condition,
                 std::chrono::milliseconds timeout) const;

  struct Impl;

 private:
  DeviceBehaviour behaviour_;
  std::string devicePath_;
  std::unique_ptr<Impl> impl_;
};

// The usual success report for an upload of `recordCount` records: "s" + 8 hex digits
// (upper-case hexadecimal digits; "S" in place of "s" when `upperCase`).
std::string successReport(unsigned recordCount, bool upperCase = false);

}  // namespace pyrelle::sim
