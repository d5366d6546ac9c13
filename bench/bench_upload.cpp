#include <chrono>
#include <memory>

#include "bench_support.h"
#include "comm/comm_settings.h"
#include "upload/upload_job.h"
#include "upload/upload_worker.h"

namespace pyrelle::bench {
namespace {

class SilentScanOutput final : public IScanOutput {
 public:
  void replaceLog(const std::string&) override {}
  void appendLog(const std::string&) override {}
  void setField(InfoField, const std::string&) override {}
};

class CountingSink final : public IUploadSink {
 public:
  void onLogSet(std::string text) override {
    ++run.logSets;
    run.longestLog = std::max(run.longestLog, text.size());
  }
  void onLogAppend(std::string) override {}
  void onProgressStep(const UploadProgress&) override { ++run.progressSteps; }
  void onProgressReset() override {}
  void showMessageBox(const MessageBoxRequest&) override {}
  void onUploadComplete(bool success) override { run.success = success; }

  HeadlessRun run;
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

HeadlessRun uploadHeadless(const std::string& imagePath, const RecordList& records,
                           const ScanTotals& totals, int comNumber) {
  CommSettings settings;
  settings.init(1, comNumber);
  settings.setBaud(9600);
  CountingSink sink;
  auto job = std::unique_ptr<UploadJob>(new UploadJob{
      .imagePath = imagePath,
      .portName = "COM" + std::to_string(comNumber),
      .settings = settings,
      .records = records,
      .rebootWhenDone = false,
      .verboseLog = false,
      .recordCount = totals.recordCount,
      .totalBytes = totals.totalBytes,
      .listener = sink,
      .abort = nullptr,
  });
  const auto start = std::chrono::steady_clock::now();
  UploadWorker(std::move(job));
  sink.run.seconds = secondsSince(start);
  return sink.run;
}

}  // namespace pyrelle::bench
