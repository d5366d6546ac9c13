#pragma once
// pyrelle-upload --station IMAGE: the station engine with the terminal as its view, until it
// is stopped (Ctrl-C, SIGTERM, SIGHUP; the console's events on Windows) or --max-boards
// boards are done.

#include "cli/console.h"
#include "cli/port_upload.h"
#include "cli/run_report.h"
#include "cli/upload_options.h"
#include "results/results_store.h"

namespace pyrelle::cli {

struct StationRequest {
  const UploadOptions& options;
  const UploadPlan& plan;    // its records outlive the station
  const ImageFacts& image;
  std::string stationName;   // the rows' station
  results::ResultsStore* store = nullptr;  // where rows go; none: no rows kept
};

// Runs the station and returns the exit status: 0 when every finished board succeeded, 5
// when some did not, 128 + the signal that stopped it, 1 when the ports cannot be watched or
// a result could not be kept (and no board failed).
int runStation(const StationRequest& request, Console& console);

}  // namespace pyrelle::cli
