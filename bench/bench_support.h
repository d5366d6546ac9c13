#pragma once
// Shared by the Linux benchmark programs: temporary folders, the scan's floor and the
// simulated device; the parts that also build for Windows are in bench_common.h.

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bench_common.h"
#include "devicesim/device_simulator.h"
#include "image/image_scanner.h"
#include "image/record_list.h"

namespace pyrelle::bench {

// A folder that is removed with everything in it.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// The scan's floor: reads the file in the scanner's chunk size and counts its lines, keeping
// nothing. -1 when the file cannot be read.
long long countFileLines(const std::string& path);

}  // namespace pyrelle::bench

// ---- Uploads (bench_upload.cpp) ----
namespace pyrelle::bench {

// An image of `recordCount` records written to `path` and scanned into `records`.
ScanTotals writeAndScanImage(const std::filesystem::path& path, std::size_t recordCount,
                             RecordList& records);

// A simulated device answering at once, linked as COM<comNumber> in `portDir`, which becomes
// PYRELLE_PORT_DIR for this process; already serving.
std::unique_ptr<sim::DeviceSimulator> startInstantDevice(const std::filesystem::path& portDir,
                                                         int comNumber);

}  // namespace pyrelle::bench
