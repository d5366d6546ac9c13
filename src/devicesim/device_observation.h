#pragma once
// What the simulated device saw and did, kept for the tests, the benchmarks and the program's
// messages.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "devicesim/device_behaviour.h"

namespace pyrelle::sim {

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
  Clock::time_point requested;  // its "~pgm!" was read
  Clock::time_point ended;      // it ended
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
  unsigned hostLineRate = 0;         // the baud rate the host had set at its last "~pgm!"
                                     // (0: the line cannot tell)
  unsigned completedUploads = 0;     // success reports sent
  unsigned rebootRequests = 0;       // "b" received after a success report
  bool rebootLast = false;           // the last byte received is such a "b"
  bool hungUp = false;
  bool readingStopped = false;
  std::vector<UploadReport> uploads;  // ended uploads, in order
  std::vector<Turnaround> turnarounds;
};

// The observation shared by the thread that serves the line, which records, and any other
// thread, which reads or waits.
class ObservationLog {
 public:
  // Changes the observation and wakes the waits.
  template <typename Change>
  void record(Change&& change) {
    {
      std::lock_guard lock(mutex_);
      change(observation_);
    }
    changed_.notify_all();
  }
  // Changes the observation without waking the waits: for a change made at every byte that
  // no wait looks for.
  template <typename Change>
  void recordQuietly(Change&& change) {
    std::lock_guard lock(mutex_);
    change(observation_);
  }
  // Returns what `get` takes out of the observation.
  template <typename Get>
  auto read(Get&& get) const {
    std::lock_guard lock(mutex_);
    return get(std::as_const(observation_));
  }
  // Forgets everything but whether the device hung up or stopped reading, which lasts.
  void clear();
  // `condition` runs under the lock: keep it short.
  bool waitUntil(const std::function<bool(const DeviceObservation&)>& condition,
                 std::chrono::milliseconds timeout) const;

 private:
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  DeviceObservation observation_;
};

}  // namespace pyrelle::sim
