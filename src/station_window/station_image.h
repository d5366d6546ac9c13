#pragma once
// The image a station flashes: scanned as the Pyrelle window scans it, its digest taken and the
// guard applied, before any port is tried.

#include <cstdint>
#include <memory>
#include <string>

#include "cli/image_guard.h"
#include "cli/run_report.h"
#include "image/image_scanner.h"
#include "image/record_list.h"

namespace pyrelle::station_window {

// What the window's header shows, the File Information texts as the Pyrelle window has them.
struct ImageHeader {
  std::string fileName;     // "firmware.s19"
  std::string folder;       // "Path:"
  std::string targetId;     // "Target HW ID:", e.g. "0x00000003 (Digital TX)"
  std::string subdeviceId;  // "Sub Device ID:"
  std::string recordCount;  // "S-Rec Count:"
  std::string totalBytes;   // "Total Bytes:"
  std::string sha256;       // 64 hexadecimal digits; "" when the file could not be read again
  std::string guard;        // what --expect-target and --expect-subdevice asked, and that the
                            // image passed; "none" without them
};

struct StationImage {
  std::string path;  // full path, as the log shows it
  ImageHeader header;
  RecordList records;
  ScanTotals totals;
  cli::ImageFacts facts;  // for the results
};

struct ImageLoad {
  std::unique_ptr<StationImage> image;  // null when the image cannot be flashed
  std::string problem;  // then why, for a message box: the scan's verdict and its log, or the
                        // guard's refusal
};

// Scans `path` (on the calling thread; a large file takes a moment).
ImageLoad loadStationImage(const std::string& path, bool verboseLog,
                           const cli::ExpectedIds& expected);

// "target hardware ID 0x00000003 and sub device ID 0x00001002, as the image has them"; "none".
std::string guardText(const cli::ExpectedIds& expected);

}  // namespace pyrelle::station_window
