#pragma once
// One attempt of a port's upload as a row of the results store: the one conversion that single
// runs and the station both use.

#include <chrono>
#include <string>

#include "cli/port_upload.h"
#include "cli/run_report.h"
#include "results/attempt_row.h"

namespace pyrelle::cli {

// What a row says beside the attempt: the same for every attempt of a run.
struct RowContext {
  std::string station;  // --station-name, or the host name
  const ImageFacts& image;
};

// `attempt`: the port's outcome as that attempt left it (its result, exit status, device code,
// message, records sent and log); `number`: the attempt's number, from 1; `started`/`ended`:
// when it began and ended; `adapterSerial`: the USB adapter's serial number, "" when unknown.
results::AttemptRow attemptRow(const RowContext& context, const PortOutcome& attempt, int number,
                               std::chrono::system_clock::time_point started,
                               std::chrono::system_clock::time_point ended,
                               const std::string& adapterSerial);

}  // namespace pyrelle::cli
