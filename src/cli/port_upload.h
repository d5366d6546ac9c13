#pragma once
// One port's part of a run: its attempts, one after the other, each with its own worker run,
// serial driver and reporter, and what the summary and the report say about it.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "cli/console.h"
#include "cli/port_result.h"
#include "cli/run_control.h"
#include "cli/upload_options.h"
#include "image/record_list.h"

namespace pyrelle::cli {

// What every port of a run uploads, and how. Read-only while the uploads run.
struct UploadPlan {
  std::string imagePath;  // full path, as the log shows it
  const RecordList& records;
  std::int32_t recordCount = 0;
  std::int32_t totalBytes = 0;
  bool verbose = false;
  bool reboot = false;
  int attempts = 1;
  double retryDelaySeconds = 1;
  bool severalPorts = false;  // logs and messages are then led by the port's name
};

struct PortOutcome {
  std::string port;    // as given
  std::string device;  // the path it resolved to
  PortResult result = PortResult::DeviceError;
  int exitStatus = 1;
  std::string deviceCode;  // the device's last status report, or empty
  std::string message;     // the closing line of the last attempt's log
  std::size_t recordsSent = 0;
  int attempts = 0;
  double seconds = 0;
  std::string log;  // the whole log of the last attempt, as the window shows it
};

// Runs every attempt for `port` on the calling thread and returns what became of it.
// `bar`: the port's progress bar number. `device`: the path `port` resolves to.
PortOutcome uploadToPort(const UploadPlan& plan, const PortChoice& port, const std::string& device,
                         std::size_t bar, Console& console, RunControl& control);

}  // namespace pyrelle::cli
