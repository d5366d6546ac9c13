#pragma once
// What the simulated device does: its answers, its pace and its misbehaviour at chosen places
// of an upload. DeviceSimulator plays it; see device_simulator.h for record numbering.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "comm/comm_settings.h"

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
  unsigned baudRate = kLoaderBaudRate;

  std::string noise;  // sent before every reply, e.g. "\r\n" or blanks

  // The device's own letters in upper case: READY_TX "N", resend "R", success "S...".
  bool upperCase = false;

  std::vector<RecordAction> actions;

  // When set, the records of the latest upload are written there, one per line ("\n"), each
  // once (a resent record replaces its first copy); the file is rewritten by every upload.
  std::string recordFile;

  std::uint32_t babbleSeed = 1;
};

// The usual success report for an upload of `recordCount` records: "s" + 8 hex digits
// (upper-case hexadecimal digits; "S" in place of "s" when `upperCase`).
std::string successReport(unsigned recordCount, bool upperCase = false);

}  // namespace pyrelle::sim
