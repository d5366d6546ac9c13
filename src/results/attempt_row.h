#pragma once
// One attempt at one board, as the results store keeps it. The names follow the uploader's JSON
// report, so a row, a report and a listing say the same thing in the same words.

#include <cstdint>
#include <string>

namespace pyrelle::results {

struct AttemptRow {
  std::string id;             // UUID; record() makes one when empty. A server keeps each id once
  std::string station;        // --station-name, default the host name
  std::string port;           // as given: "COM3", "/dev/ttyUSB2"
  std::string device;         // the path it resolved to
  std::string adapterSerial;  // the USB adapter's serial number; empty when unknown
  std::string imagePath;      // full path, as the log shows it
  std::string sha256;         // 64 lower-case hexadecimal digits; empty when unreadable
  std::string targetId;       // the Target HW ID field as the window shows it
  std::string subdeviceId;    // the Sub Device ID field
  std::int64_t records = 0;   // S-Rec Count
  std::int64_t bytes = 0;     // Total Bytes
  std::string result;         // "success", "device-error", "no-answer", "port-error", "interrupted"
  int exitStatus = 0;         // the status this attempt alone gives
  std::string deviceCode;     // the device's last status report; empty when none
  std::string message;        // the closing line of the attempt's log
  std::int64_t recordsSent = 0;
  int attempt = 1;            // 1 for the first attempt at this board
  std::string started;        // UTC, ISO 8601 to the second: "2026-12-15T10:12:46Z"
  std::string ended;
  double seconds = 0;         // this attempt's duration, to the microsecond
  std::string log;            // the attempt's whole log, as the window would show it

  bool operator==(const AttemptRow&) const = default;
};

}  // namespace pyrelle::results
