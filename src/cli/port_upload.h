#pragma once
// One port's part of a run: its attempts, one after the other, each with its own worker run,
// serial driver and reporter, and what the summary and the report say about it.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "cli/console.h"
#include "cli/port_result.h"
#include "cli/run_control.h"
#include "cli/upload_options.h"
#include "image/record_list.h"
#include "upload/upload_abort.h"
#include "upload/upload_sink.h"
#include "upload/upload_worker.h"

namespace pyrelle::cli {

struct PortOutcome;

// Told of each attempt on the port's thread once it ended (nothing in flight any more) and
// before the next one is announced: `attempt` holds that attempt's result, its exit status the
// one it alone gives; `number` counts from 1. The results store records a row here.
using AttemptSink = std::function<void(const PortOutcome& attempt, int number,
                                       std::chrono::system_clock::time_point started,
                                       std::chrono::system_clock::time_point ended)>;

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
  std::int32_t baudRate = kLoaderBaudRate;
  bool severalPorts = false;  // logs and messages are then led by the port's name
  AttemptSink afterAttempt;   // may be empty; called from every port's thread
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

// The log's last line with text; a closing sentence that the log wraps over two lines (it
// follows a blank line) is joined with a space.
std::string closingLine(std::string_view log);

// What an operator needs to hear about an attempt that failed, beyond the log: one line
// ending with "\n", or "" when the log says enough.
std::string failureNote(const UploadResult& result, const UploadPlan& plan);

// One attempt of `plan` on `port`: its worker run, reporting to `listener`, on the calling
// thread. `abort` may end it early.
UploadResult uploadOnce(const UploadPlan& plan, const PortChoice& port, IUploadSink& listener,
                        std::shared_ptr<UploadAbort> abort);

// Runs every attempt for `port` on the calling thread and returns what became of it.
// `bar`: the port's progress bar number. `device`: the path `port` resolves to.
PortOutcome uploadToPort(const UploadPlan& plan, const PortChoice& port, const std::string& device,
                         std::size_t bar, Console& console, RunControl& control);

}  // namespace pyrelle::cli
