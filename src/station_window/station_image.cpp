/*
 * Loads an image for the station and gathers what the window and the results need of it.
 * loadStationImage scans the file into records and totals while ScanCapture collects the log and
 * the field texts, then applies the guard, and only after that fills the header and the facts. A
 * refused image comes back as a null pointer with a text for the operator.
 */
#include "station_window/station_image.h"

#include <array>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "cli/image_digest.h"
#include "image/full_path.h"
#include "image/scan_output.h"

namespace pyrelle::station_window {
namespace {

class ScanCapture final : public IScanOutput {
 public:
  void replaceLog(const std::string& text) override { log = text; }
  void appendLog(const std::string& text) override { log += text; }
  void setField(InfoField field, const std::string& text) override {
    fields[static_cast<std::size_t>(field)] = text;
  }
  const std::string& field(InfoField field) const {
    return fields[static_cast<std::size_t>(field)];
  }

  std::string log;
  std::array<std::string, 4> fields;
};

std::string hex8(std::uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(value));
  return text;
}

}  // namespace

std::string guardText(const cli::ExpectedIds& expected) {
  std::string text;
  // Each part appears only when its ID was asked for: target 3 alone gives "target hardware ID
  // 0x00000003, as the image has them".
  if (expected.target) text = "target hardware ID " + hex8(*expected.target);
  if (expected.subdevice) {
    text += (text.empty() ? "" : " and ") + std::string("sub device ID ") + hex8(*expected.subdevice);
  }
  return text.empty() ? "none" : text + ", as the image has them";
}

ImageLoad loadStationImage(const std::string& path, bool verboseLog,
                           const cli::ExpectedIds& expected) {
  auto image = std::make_unique<StationImage>();
  image->path = fullPath(path);
  ScanCapture scan;
  if (!scanImage(image->path, verboseLog, image->records, image->totals, scan)) {
    return {nullptr, "Unable to process file. Please reselect and try again.\n\n" + scan.log};
  }
  // The guard is judged by the first record, so it has to follow a successful scan; at(0) would
  // throw on an empty list.
  if (const std::string refusal = cli::guardRefusal(image->records.at(0), expected);
      !refusal.empty()) {
    return {nullptr, "This image is not flashed: " + refusal + ".\n\n" + image->path};
  }
  const std::filesystem::path full(image->path);
  ImageHeader& header = image->header;
  header.fileName = full.filename().string();
  header.folder = full.parent_path().string();
  header.targetId = scan.field(InfoField::TargetHwId);
  header.subdeviceId = scan.field(InfoField::SubDeviceId);
  header.recordCount = scan.field(InfoField::RecordCount);
  header.totalBytes = scan.field(InfoField::TotalBytes);
  // A missing digest does not refuse the image: the header gets "", while the facts keep the empty
  // optional, so there it stays distinct from a text.
  const std::optional<std::string> digest = cli::fileSha256(image->path);
  header.sha256 = digest.value_or("");
  header.guard = guardText(expected);

  cli::ImageFacts& facts = image->facts;
  facts.path = image->path;
  facts.sha256 = digest;
  facts.targetId = header.targetId;
  facts.subdeviceId = header.subdeviceId;
  facts.records = image->totals.recordCount;
  facts.bytes = image->totals.totalBytes;
  return {std::move(image), {}};
}

}  // namespace pyrelle::station_window
