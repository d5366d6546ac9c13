#include "cli/upload_reporter.h"

#include <sys/ioctl.h>
#include <unistd.h>

namespace pyrelle::cli {
namespace {

constexpr std::array<const char*, 4> kFieldLabels = {
    "Target HW ID: ", "Sub Device ID: ", "S-Rec Count: ", "Total Bytes: "};

std::size_t terminalColumns() {
  winsize size{};
  if (::ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 1) {
    return size.ws_col - 1U;  // the last column would make some terminals wrap
  }
  return 79;
}

}  // namespace

ScanReporter::ScanReporter(Console& console)
    : console_(console), log_([&console](std::string_view text) { console.writeOut(text); }) {}

void ScanReporter::setField(InfoField field, const std::string& text) {
  const auto index = static_cast<std::size_t>(field);
  if (index < fields_.size()) fields_[index] = text;
}

void ScanReporter::finish(bool success) {
  log_.finish();
  if (!success) return;
  std::string text;
  for (std::size_t i = 0; i < fields_.size(); ++i) {
    text += kFieldLabels[i];
    text += fields_[i];
    text += '\n';
  }
  console_.writeOut(text);
}

UploadReporter::UploadReporter(Console& console, std::int64_t records, std::int64_t totalBytes)
    : console_(console),
      log_([&console](std::string_view text) { console.writeOut(text); }),
      meter_(records, totalBytes) {}

void UploadReporter::onLogSet(std::string text) { log_.setLog(text); }

void UploadReporter::onLogSetWithProgress(std::string text, const UploadProgress& progress) {
  log_.setLog(text, progressLineText(progress));
}

void UploadReporter::onLogAppend(std::string text) { log_.appendLog(text); }

void UploadReporter::onProgressStep(const UploadProgress& progress) {
  const Clock::time_point now = Clock::now();
  meter_.step(progress, now);
  if (!console_.progressAllowed()) return;
  // A fast device would make the terminal the bottleneck; ten frames a second are plenty.
  if (now - lastDraw_ < std::chrono::milliseconds(100)) return;
  lastDraw_ = now;
  console_.showProgress(meter_.render(now, terminalColumns()));
}

void UploadReporter::onProgressReset() {
  meter_.reset();
  console_.hideProgress();
}

void UploadReporter::showMessageBox(const MessageBoxRequest& box) {
  // Nobody is there to dismiss a box: its text is the message.
  console_.writeErr(box.text + "\n");
}

void UploadReporter::onPortErrorDetail(const std::string& detail) {
  console_.writeErr(detail + "\n");
}

void UploadReporter::onUploadComplete(bool success) {
  console_.hideProgress();
  log_.finish();
  console_.writeOut(success ? "\nResult: Success!\n" : "\nResult: failed... see above errors.\n");
  completed_ = true;
  success_ = success;
}

}  // namespace pyrelle::cli
