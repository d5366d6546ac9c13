#pragma once
// The JSON report of a run, for the programs that collect results (docs/report.md).

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "cli/port_upload.h"

namespace pyrelle::cli {

struct ImageFacts {
  std::string path;
  std::optional<std::string> sha256;
  std::optional<std::string> targetId;     // the field texts, e.g. "0x00000003 (Digital TX)"
  std::optional<std::string> subdeviceId;
  std::optional<std::int32_t> records;     // known after a usable scan
  std::optional<std::int32_t> bytes;
};

struct RunFacts {
  std::chrono::system_clock::time_point started;
  std::chrono::system_clock::time_point ended;
  int exitStatus = 0;
  ImageFacts image;
  std::vector<PortOutcome> ports;  // in command-line order
};

// One JSON document, ending with "\n". Text that is not UTF-8 is replaced, never refused.
std::string reportJson(const RunFacts& run);

// "2026-12-15T09:31:42Z".
std::string utcIso8601(std::chrono::system_clock::time_point when);

}  // namespace pyrelle::cli
