#pragma once
// What a station shows: the state of each port and the result of each board, as values, and
// the observer its views (the command line, the station window) implement.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "cli/port_listing.h"
#include "cli/port_result.h"
#include "station/port_machine.h"
#include "upload/upload_progress.h"

namespace pyrelle::station {

// Which port an event is about.
struct PortRef {
  std::size_t id = 0;  // stable for the station's life, in the order ports were first seen
  std::string name;    // "COM3", "/dev/ttyUSB0"
};

// The result of one board: the last of its attempts.
struct BoardResult {
  PortRef port;                // where it was: "COM3", "/dev/ttyUSB0"
  std::string device;          // the path it led to
  std::string adapterSerial;   // the USB adapter's serial number; empty when unknown
  cli::PortResult result = cli::PortResult::DeviceError;
  int exitStatus = 1;          // what this board alone would give as an exit status
  std::string deviceCode;      // the device's last status report ("e001005"); empty when none
  std::string deviceSentence;  // what that report means ("This file is not intended for this
                               // hardware."); empty without a report
  std::string failure;         // what went wrong in a few words, without "\n" ("the device
                               // refused program mode"); empty on success or when the log says it
  std::string message;         // the closing line of the last attempt's log
  std::int64_t recordsSent = 0;
  std::int64_t records = 0;    // in the image
  int attempts = 1;            // attempts at this board
  double seconds = 0;          // from the start of its first attempt to the end of its last
  std::chrono::system_clock::time_point ended;
  std::string log;             // every attempt's log, as the command line prints it (unprefixed)
  bool kept = true;            // every attempt is in the results store (or no store is used)
};

// Counts since the station started.
struct StationTotals {
  int boards = 0;       // boards with a result: succeeded + failed + interrupted
  int succeeded = 0;
  int failed = 0;       // device-error, no-answer, port-error
  int interrupted = 0;  // cut short by a stop
  int unkept = 0;       // attempts the results store could not keep
};

// One port as a view shows it.
struct PortStatus {
  std::size_t id = 0;         // PortRef::id
  std::string name;           // PortRef::name
  std::string device;         // the path it leads to; empty while it was never there
  cli::UsbAdapter adapter;    // as far as known when it appeared
  PortPhase phase = PortPhase::Absent;
  int tryNumber = 0;          // Trying without a board: the try on the line (1, 2, ...)
  int attempt = 0;            // at a board: its attempt on the line or next (1, 2, ...)
  std::optional<UploadProgress> progress;  // Uploading: the record going out, once one has
  std::string problem;        // why the last try could not open the port; empty when it could
  std::shared_ptr<const BoardResult> lastBoard;  // the last board finished here; may be null

  PortRef ref() const { return {id, name}; }
};

// Receives everything a station does. Every call comes from the station's one event thread,
// in the order things happened; a call must not wait for the station (stop() and rearm()
// are fine, wait() is not).
class StationObserver {
 public:
  virtual ~StationObserver() = default;
  // A port appeared, vanished or changed its phase, try, attempt, progress or problem. Every
  // change of phase arrives; a burst of changes within one phase (progress) may arrive as its
  // latest state only.
  virtual void portChanged(const PortStatus& port) = 0;
  // Text of the log of an attempt at a board, in order, in pieces that end anywhere; a try
  // on which no board answered shows none. Each attempt ends with its "Result: ..." line.
  virtual void logText(const PortRef& port, std::string_view text) = 0;
  // A message about a port for the operator (a failure, another attempt, a port that cannot
  // be opened): one line ending with "\n".
  virtual void note(const PortRef& port, std::string_view text) = 0;
  // A board's result is final (and recorded, as far as the store could).
  virtual void boardFinished(const BoardResult& board, const StationTotals& totals) = 0;
};

}  // namespace pyrelle::station
