#pragma once
// How the uploader shows a scan and an upload: the log on standard output exactly as the
// window's log reads, the message boxes' texts and the port's system error on standard error,
// and a progress bar on a terminal's standard error. Every call on one thread.

#include <array>
#include <chrono>
#include <cstdint>
#include <string>

#include "cli/console.h"
#include "cli/log_renderer.h"
#include "cli/progress_meter.h"
#include "image/scan_output.h"
#include "upload/upload_sink.h"

namespace pyrelle::cli {

class ScanReporter : public IScanOutput {
 public:
  explicit ScanReporter(Console& console);

  void replaceLog(const std::string& text) override { log_.setLog(text); }
  void appendLog(const std::string& text) override { log_.appendLog(text); }
  void setField(InfoField field, const std::string& text) override;

  // After the scan: the rest of its log, then on success the four File Information fields
  // ("Target HW ID: ..." and so on, one line each).
  void finish(bool success);

 private:
  Console& console_;
  LogRenderer log_;
  std::array<std::string, 4> fields_;
};

class UploadReporter : public IUploadSink {
 public:
  using Clock = std::chrono::steady_clock;

  // `records` and `totalBytes`: the image's, as the scan counted them.
  UploadReporter(Console& console, std::int64_t records, std::int64_t totalBytes);

  void onLogSet(std::string text) override;
  void onLogSetWithProgress(std::string text, const UploadProgress& progress) override;
  void onLogAppend(std::string text) override;
  void onProgressStep(const UploadProgress& progress) override;
  void onProgressReset() override;
  void showMessageBox(const MessageBoxRequest& box) override;
  void onPortErrorDetail(const std::string& detail) override;
  void onUploadComplete(bool success) override;

  bool completed() const { return completed_; }
  bool succeeded() const { return success_; }

 private:
  Console& console_;
  LogRenderer log_;
  ProgressMeter meter_;
  Clock::time_point lastDraw_{};
  bool completed_ = false;
  bool success_ = false;
};

}  // namespace pyrelle::cli
