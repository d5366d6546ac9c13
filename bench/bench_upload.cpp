#include <memory>

#include "bench_support.h"

namespace pyrelle::bench {
namespace {

class SilentScanOutput final : public IScanOutput {
 public:
  void replaceLog(const std::string&) override {}
  void appendLog(const std::string&) override {}
  void setField(InfoField, const std::string&) override {}
};

}  // namespace

ScanTotals writeAndScanImage(const std::filesystem::path& path, std::size_t recordCount,
                             RecordList& records) {
  writeFile(path, imageText(0, recordCount));
  ScanTotals totals;
  SilentScanOutput out;
  if (!scanImage(path.string(), false, records, totals, out)) {
    throw std::runtime_error("the benchmark image does not scan: " + path.string());
  }
  return totals;
}

std::unique_ptr<sim::DeviceSimulator> startInstantDevice(const std::filesystem::path& portDir,
                                                         int comNumber) {
  sim::DeviceBehaviour behaviour;
  behaviour.instant = true;
  auto device = std::make_unique<sim::DeviceSimulator>(behaviour);
  device->linkAs(portDir.string(), comNumber);
  ::setenv("PYRELLE_PORT_DIR", portDir.c_str(), 1);
  device->start();
  return device;
}

}  // namespace pyrelle::bench
