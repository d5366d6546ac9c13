#pragma once
// The device's side of the upload protocol, played over a DeviceLine as a DeviceBehaviour
// says: the program-mode request and its answer, the records with their checks and replies,
// what the behaviour asks for at chosen places, and the endings. What it sees and does goes
// into an ObservationLog.
//
// Thread rules: everything on the one thread that serves the line.

#include <cstddef>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "devicesim/device_behaviour.h"
#include "devicesim/device_line.h"
#include "devicesim/device_observation.h"

namespace pyrelle::sim {

struct Place;

class DeviceProtocol {
 public:
  DeviceProtocol(const DeviceBehaviour& behaviour, DeviceLine& line, ObservationLog& log);

  // Called when an upload ends, and when a reboot request arrives.
  std::function<void(const UploadReport&)> uploadEnded;
  std::function<void()> rebootRequest;

  // Serves uploads until the line stops. May be called again afterwards: it then waits for the
  // next "~pgm!".
  void serve();

 private:
  enum class RecordResult { Good, Rejected };

  void serveUntilGone();
  // Reads until "~pgm!" has arrived; `matched` bytes of it were read already.
  void awaitProgramRequest(std::size_t matched);
  void runUpload();
  // The answer to "~pgm!"; false when the upload ended there.
  bool runHandshake();
  void startUpload();
  void endUpload(UploadOutcome outcome);

  Place placeAt(unsigned record, bool endRecord) const;
  void runPreamble(const Place& place);
  // Silence or stopped reading (hang-up throws); false when the place has none of them.
  bool runQuietEnding(const Place& place);
  // Reads one record, answers a broken or bad one with its error report.
  RecordResult readRecord(std::string& text, bool resent);
  // Counts a record taken in; `framed` when it is a whole record rather than broken bytes.
  void keepRecord(const std::string& text, bool resent, bool framed);
  void reject(const std::string& report);
  void sendReply(const std::string& reply, std::chrono::milliseconds interval);
  std::string readyTx() const;
  void noteByte();

  const DeviceBehaviour& behaviour_;
  DeviceLine& line_;
  ObservationLog& log_;
  std::mt19937 rng_;
  unsigned uploadNumber_ = 0;
  bool inUpload_ = false;
  UploadReport current_;
  std::vector<std::string> uploadRecords_;
  bool afterSuccess_ = false;
  std::optional<Clock::time_point> readySentAt_;  // last READY_TX or "~pgm!V" not yet followed
};

}  // namespace pyrelle::sim
