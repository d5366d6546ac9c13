#pragma once
// How the uploader shows a scan and an upload: the log on the log's stream (standard output)
// exactly as the window's log reads, the message boxes' texts and the port's system error on
// standard error, and a progress bar on a terminal's standard error. One reporter per scan or
// per upload attempt; each is called on one thread at a time, several may run at once.

#include <array>
#include <chrono>
#include <cstdint>
#include <string>

#include "cli/console.h"
#include "cli/line_prefixer.h"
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

  // The field's text as the scan set it ("" when it did not).
  const std::string& field(InfoField field) const { return fields_[static_cast<std::size_t>(field)]; }

 private:
  Console& console_;
  LogRenderer log_;
  std::array<std::string, 4> fields_;
};

// Where one port's upload shows up among several.
struct PortLabel {
  std::string prefix;  // leads every line of its log and messages, e.g. "COM3: "; empty when
                       // the port is the only one (its log is then exactly the window's)
  std::size_t bar = 0; // its progress bar's number
};

class UploadReporter : public IUploadSink {
 public:
  using Clock = std::chrono::steady_clock;

  // `records` and `totalBytes`: the image's, as the scan counted them.
  UploadReporter(Console& console, std::int64_t records, std::int64_t totalBytes,
                 PortLabel label = {});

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
  // Records sent for the first time, the header included.
  std::int64_t recordsSent() const { return meter_.recordsSent(); }
  // The whole log as the window shows it at the end.
  const std::string& logText() const { return log_.text(); }

 private:
  void writeLog(std::string_view text);
  void note(std::string_view text);

  Console& console_;
  PortLabel label_;
  LinePrefixer prefixer_;
  LogRenderer log_;
  ProgressMeter meter_;
  Clock::time_point lastDraw_{};
  bool completed_ = false;
  bool success_ = false;
};

}  // namespace pyrelle::cli
