#include "cli/port_upload.h"

#include <chrono>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string_view>
#include <utility>

#include "cli/terminal_text.h"
#include "cli/upload_reporter.h"
#include "comm/comm_settings.h"
#include "comm/port_resolver.h"
#include "upload/status_report.h"
#include "upload/upload_job.h"
#include "upload/upload_worker.h"

namespace pyrelle::cli {
namespace {

constexpr std::int32_t kSerialDriver = 1;

std::string secondsText(double seconds) {
  std::ostringstream text;
  text << seconds;
  return text.str();
}

// Why program mode did not come about, by the device's answer: its refusal, or an answer that
// is none (the log says only "incorrect response"; the answer itself helps to find out why).
std::string programModeNote(const std::string& answer) {
  if (answer == "~pgm!X") return "the device refused program mode\n";
  if (answer == "~pgm!?") return "the device does not support program mode\n";
  constexpr std::size_t kShown = 60;
  const std::string shown =
      answer.size() > kShown ? answer.substr(0, kShown) + "..." : answer;
  return "the device's answer to the program-mode request was incorrect: \"" +
         visibleText(shown) + "\"\n";
}

// The serial settings every upload uses on `port`: the serial driver at `baudRate`.
CommSettings portSettings(const PortChoice& port, std::int32_t baudRate) {
  CommSettings settings;
  settings.init(kSerialDriver, port.number);
  settings.setDevicePath(port.devicePath);
  settings.setBaud(baudRate);
  return settings;
}

}  // namespace

UploadResult uploadOnce(const UploadPlan& plan, const PortChoice& port, IUploadSink& listener,
                        std::shared_ptr<UploadAbort> abort) {
  const CommSettings settings = portSettings(port, plan.baudRate);
  return runUpload(std::unique_ptr<UploadJob>(new UploadJob{
      .imagePath = plan.imagePath,
      .portName = port.name,
      .settings = settings,
      .records = plan.records,
      .rebootWhenDone = plan.reboot,
      .verboseLog = plan.verbose,
      .recordCount = plan.recordCount,
      .totalBytes = plan.totalBytes,
      .listener = listener,
      .abort = std::move(abort),
  }));
}

std::string closingLine(std::string_view log) {
  while (!log.empty() && log.back() == '\n') log.remove_suffix(1);
  const std::size_t last = log.rfind('\n');
  std::string line(last == std::string_view::npos ? log : log.substr(last + 1));
  if (last == std::string_view::npos || last == 0) return line;
  const std::size_t before = log.rfind('\n', last - 1);
  const std::size_t start = before == std::string_view::npos ? 0 : before + 1;
  const bool wrapped = before != std::string_view::npos && before > 0 && log[before - 1] == '\n';
  if (!wrapped || last == start) return line;
  return std::string(log.substr(start, last - start)) + " " + line;
}

std::string failureNote(const UploadResult& result, const UploadPlan& plan) {
  const std::string where = "at record " + std::to_string(result.recordNumber) + " of " +
                            std::to_string(plan.recordCount);
  switch (result.ending) {
    case UploadEnding::DeviceError:
      if (result.recordNumber == 0) return programModeNote(result.programModeAnswer);
      if (result.deviceCode.empty()) return "the device answered wrongly " + where + "\n";
      return "the device reported an error " + where + ": " +
             statusReportText(result.deviceCode,
                              result.recordNumber >= static_cast<std::uint64_t>(plan.recordCount)
                                  ? ReportPhase::Final
                                  : ReportPhase::Transfer,
                              result.recordNumber) +
             " (" + result.deviceCode + ")\n";
    case UploadEnding::Unexpected:
      return "the upload failed unexpectedly " + where + "\n";
    case UploadEnding::PortError:
      if (result.portReason == SystemErrorReason::PermissionDenied) {
        return "no permission to use the port; join the dialout group "
               "(sudo usermod -aG dialout $USER) and log in again\n";
      }
      return {};
    case UploadEnding::Success:
    case UploadEnding::NoAnswer:
      break;
  }
  return {};
}

namespace {

// For a COM<n> name that is a link: where it leads, so that an operator sees which adapter is
// missing; empty otherwise.
std::string linkTarget(const PortChoice& port) {
  if (port.number == 0) return {};
  std::error_code error;
  const std::filesystem::path target = std::filesystem::read_symlink(resolvePortPath(port.number), error);
  return error ? std::string() : target.string();
}

}  // namespace

PortOutcome uploadToPort(const UploadPlan& plan, const PortChoice& port, const std::string& device,
                         std::size_t bar, Console& console, RunControl& control) {
  const auto started = std::chrono::steady_clock::now();
  PortOutcome outcome;
  outcome.port = port.name;
  outcome.device = device;

  const PortLabel label{plan.severalPorts ? port.name + ": " : std::string(), bar};
  const std::shared_ptr<UploadAbort> abort = control.newAbort();
  const auto say = [&](const std::string& text) {
    console.writeErr("pyrelle-upload: " + port.name + ": " + text);
  };
  for (int attempt = 1;; ++attempt) {
    UploadReporter reporter(console, plan.recordCount, plan.totalBytes, label);
    const auto attemptStarted = std::chrono::system_clock::now();
    const UploadResult result = uploadOnce(plan, port, reporter, abort);
    const auto attemptEnded = std::chrono::system_clock::now();
    outcome.attempts = attempt;
    outcome.result = portResultOf(result.ending);
    if (outcome.result != PortResult::Success && control.signal() != 0) {
      outcome.result = PortResult::Interrupted;
    }
    outcome.deviceCode = result.deviceCode;
    outcome.recordsSent = reporter.recordsSent();
    outcome.log = reporter.logText();
    outcome.message = closingLine(outcome.log);
    outcome.exitStatus = exitStatusOf(outcome.result, control.signal());
    if (plan.afterAttempt) {
      plan.afterAttempt(outcome, attempt, attemptStarted, attemptEnded);
    }

    const bool again = worthRetrying(outcome.result) && attempt < plan.attempts;
    if (outcome.result == PortResult::PortError) {
      if (const std::string target = linkTarget(port); !target.empty()) {
        say("the port leads to " + target + "\n");
      }
    }
    if (outcome.result != PortResult::Interrupted) {
      const std::string note = failureNote(result, plan);
      if (!note.empty()) say(note);
    }
    if (!again) break;
    say(std::string(resultWord(outcome.result)) + " on attempt " + std::to_string(attempt) +
        " of " + std::to_string(plan.attempts) + "; trying again in " +
        secondsText(plan.retryDelaySeconds) + " s\n");
    if (!control.pause(std::chrono::duration<double>(plan.retryDelaySeconds))) {
      outcome.result = PortResult::Interrupted;
      break;
    }
  }
  outcome.exitStatus = exitStatusOf(outcome.result, control.signal());
  outcome.seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  return outcome;
}

}  // namespace pyrelle::cli
