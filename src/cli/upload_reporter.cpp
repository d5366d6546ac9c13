#include "cli/upload_reporter.h"

#include <utility>

#include "cli/terminal.h"

namespace pyrelle::cli {
namespace {

constexpr std::array<const char*, 4> kFieldLabels = {
    "Target HW ID: ", "Sub Device ID: ", "S-Rec Count: ", "Total Bytes: "};

}  // namespace

ScanReporter::ScanReporter(Console& console)
    : console_(console), log_([&console](std::string_view text) { console.writeLog(text); }) {}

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
  console_.writeLog(text);
}

UploadReporter::UploadReporter(Console& console, std::int64_t records, std::int64_t totalBytes,
                               PortLabel label)
    : console_(console),
      label_(std::move(label)),
      prefixer_(label_.prefix, [&console](std::string_view lines) { console.writeLog(lines); }),
      log_([this](std::string_view text) { writeLog(text); }),
      meter_(records, totalBytes) {}

void UploadReporter::writeLog(std::string_view text) {
  if (label_.prefix.empty()) {
    console_.writeLog(text);
  } else {
    prefixer_.append(text);
  }
}

void UploadReporter::note(std::string_view text) {
  std::string line = label_.prefix;
  line += text;
  console_.writeErr(line);
}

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
  const std::size_t columns = terminalColumns(kStandardError);
  const std::size_t width = columns > label_.prefix.size() ? columns - label_.prefix.size() : 0;
  console_.showProgress(label_.bar, label_.prefix + meter_.render(now, width));
}

void UploadReporter::onProgressReset() {
  meter_.reset();
  console_.hideProgress(label_.bar);
}

void UploadReporter::showMessageBox(const MessageBoxRequest& box) {
  // Nobody is there to dismiss a box: its text is the message.
  note(box.text + "\n");
}

void UploadReporter::onPortErrorDetail(const std::string& detail) {
  note(detail + "\n");
}

void UploadReporter::onUploadComplete(bool success) {
  console_.hideProgress(label_.bar);
  log_.finish();
  writeLog(success ? "\nResult: Success!\n" : "\nResult: failed... see above errors.\n");
  prefixer_.finish();
  completed_ = true;
  success_ = success;
}

}  // namespace pyrelle::cli
