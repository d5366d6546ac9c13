#include "upload/upload_worker.h"

#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "comm/qx_system_error.h"
#include "comm/reply_grammar.h"
#include "comm/sp_comm_utility.h"
#include "image/record_line.h"
#include "upload/narrow_text.h"
#include "upload/status_report.h"

namespace pyrelle {
namespace {

constexpr std::uint32_t kReplyWaitMs = 5000;
constexpr std::string_view kProgramModeRequest = "~pgm!";
constexpr std::string_view kRebootRequest = "b";

constexpr std::string_view kTimedOutText =
    "\nUpload timed out. Upload may need to be done again for device to function properly.\n";
constexpr std::string_view kTransferFailedText =
    "\nUpload failed. Upload failed to complete and may need to be done again for device to "
    "function\nproperly.\n";
constexpr std::string_view kFinalFailedText =
    "\nUpload failed. Upload may need to be done again for device to function properly.\n";

// The digits after the letter, read as the leading decimal ones (the device sends decimal
// seconds although the frame admits any hexadecimal digit).
std::uint32_t ackWaitSeconds(std::string_view reply) {
  std::uint32_t seconds = 0;
  for (const char c : reply.substr(1)) {
    if (c < '0' || c > '9') break;
    seconds = seconds * 10 + static_cast<std::uint32_t>(c - '0');
  }
  return seconds;
}

class UploadRun {
 public:
  explicit UploadRun(const UploadJob& job) : job_(job), sink_(job.listener) {}
  ~UploadRun() {
    // Only reached with a live utility when a report itself threw; never leave the abort
    // handle pointing at a destroyed utility.
    if (utility_ && job_.abort) job_.abort->attach(nullptr);
  }
  UploadRun(const UploadRun&) = delete;
  UploadRun& operator=(const UploadRun&) = delete;

  // The whole run up to and including onUploadComplete.
  UploadResult execute();

 private:
  enum class Failure { None, PortError, Unexpected };

  bool runProtocol();
  bool handshake();
  bool transferPhase();
  bool sendNextRecord();
  bool finalPhase();
  bool readReply();
  bool handleDeviceReport(std::optional<ReplyKind> kind, ReportPhase phase);
  void closeFailedPhase(std::string_view otherText);
  void finishSuccess();
  void endWithException(Failure failure, const std::string& detail);
  void releaseConnection();

  void sendBytes(std::string_view bytes);
  void appendReport(std::string_view prefix, ReportPhase phase);
  void appendReceivedLine();
  void appendLogLine(std::string_view prefix, std::string_view record);
  bool failWith(UploadEnding ending);
  void noteStatusReport();

  // The three ways log text reaches the window.
  void postWholeLog();
  void publishLog();
  void publishLogWithProgress();
  void emptyLog();
  UploadProgress progressAt(std::size_t index) const;

  const UploadJob& job_;
  IUploadSink& sink_;
  std::string log_;
  // Verbose mode: how much of log_ the window shows already (a postWholeLog put it there), so
  // that an appended chunk never repeats it.
  std::size_t shownLength_ = 0;
  std::optional<UploadProgress> progress_;  // of the last record sent; none before the first
  std::string reply_;
  // The phase ended waiting: no reply in time, or a record that could not be written in time.
  bool timedOut_ = false;
  std::size_t nextRecord_ = 0;
  std::int64_t byteTotal_ = 0;
  std::uint32_t replyWaitMs_ = kReplyWaitMs;
  std::unique_ptr<SPCommUtility> utility_;
  UploadResult result_;
};

UploadResult UploadRun::execute() {
  bool success = false;
  Failure failure = Failure::None;
  std::string detail;
  try {
    success = runProtocol();
  } catch (const QXSystemError& error) {
    failure = Failure::PortError;
    detail = error.detail();
    result_.portReason = error.reason();
    // A failing semaphore is no port trouble, although the window names the port alike.
    result_.ending = error.reason() == SystemErrorReason::Other ? UploadEnding::Unexpected
                                                                : UploadEnding::PortError;
  } catch (...) {
    failure = Failure::Unexpected;
    result_.ending = UploadEnding::Unexpected;
  }
  if (failure != Failure::None) {
    success = false;
    endWithException(failure, detail);
  } else if (success) {
    result_.ending = UploadEnding::Success;
  }
  result_.recordNumber = nextRecord_;
  releaseConnection();
  sink_.onUploadComplete(success);
  return result_;
}

// From the first log line to the closing text of every ending that is not an exception.
bool UploadRun::runProtocol() {
  log_ = "Opening: " + job_.imagePath + "\n";
  postWholeLog();
  sink_.onProgressReset();
  log_ += "Port: " + job_.portName + (job_.rebootWhenDone ? ", Reboot: True.\n" : ".\n");
  postWholeLog();

  utility_ = std::make_unique<SPCommUtility>(job_.settings);
  if (job_.abort) job_.abort->attach(utility_.get());
  utility_->clearReceive(true);

  if (!handshake()) return false;

  // The header record goes out at once; an empty list throws here.
  const std::string_view header = job_.records.at(0);
  byteTotal_ = recordByteCount(header);
  nextRecord_ = 1;
  replyWaitMs_ = kReplyWaitMs;
  progress_.reset();
  sink_.onProgressStep(progressAt(0));
  if (job_.verboseLog) {
    appendLogLine("Sending: ", header);
    publishLog();
  }
  sendBytes(header);

  if (nextRecord_ < job_.records.size() && !transferPhase()) {
    closeFailedPhase(kTransferFailedText);
    return false;
  }
  if (!finalPhase()) {
    closeFailedPhase(kFinalFailedText);
    return false;
  }
  finishSuccess();
  return true;
}

bool UploadRun::handshake() {
  log_ += "Sent:    Initiate program upload\n";
  postWholeLog();
  reply_.clear();
  sendBytes(kProgramModeRequest);

  const ReadResult read = utility_->readResponse(reply_, kReplyWaitMs);
  const bool complete = read == ReadResult::Complete;
  if (complete && reply_ == "~pgm!V") {
    log_ += "Recieved: ACK\n";
    log_ += "Sent:    File header information (S0)\n";
    postWholeLog();
    // From here on verbose chunks hold only text added after this post.
    if (job_.verboseLog) emptyLog();
    return true;
  }
  if (complete) {
    result_.programModeAnswer = reply_;
    if (reply_ == "~pgm!?") {
      log_ += "ERROR: Request not supported by device.\n";
    } else if (reply_ == "~pgm!X") {
      log_ += "ERROR: Request denied.\n";
    } else {
      log_ += "ERROR: Recieved incorrect response from device.\n";
    }
  } else if (read == ReadResult::TimedOut) {
    log_ += "ERROR: Initial request timed out!\n";
  } else {
    log_ += "ERROR: Recieved incomplete response from unit.\n";
  }
  postWholeLog();
  // A complete answer other than the acceptance ends it as the device's: a refusal, or an
  // answer from something that is not the loader's program mode.
  return failWith(complete ? UploadEnding::DeviceError : UploadEnding::NoAnswer);
}

// Until the last record is written; false when the phase failed (reply_ says how).
bool UploadRun::transferPhase() {
  while (nextRecord_ < job_.records.size()) {
    if (!readReply()) return failWith(UploadEnding::NoAnswer);
    if (job_.verboseLog) {
      emptyLog();
      appendReceivedLine();
    }
    const std::optional<ReplyKind> kind = replyKind(reply_);
    if (!handleDeviceReport(kind, ReportPhase::Transfer)) {
      return failWith(UploadEnding::DeviceError);
    }
    if (kind != ReplyKind::ReadyTx) continue;
    if (nextRecord_ == 1) {
      log_ += "Recieved: READY_TX\n";
      publishLog();
    }
    if (!sendNextRecord()) {
      timedOut_ = true;
      return failWith(UploadEnding::NoAnswer);
    }
  }
  return true;
}

bool UploadRun::sendNextRecord() {
  const std::size_t index = nextRecord_;
  const std::string_view record = job_.records.at(index);
  if (job_.verboseLog) appendLogLine("Sending: ", record);
  byteTotal_ += recordByteCount(record);
  progress_ = progressAt(index);
  publishLogWithProgress();
  sink_.onProgressStep(*progress_);
  if (!utility_->sendText(record)) return false;
  nextRecord_ = index + 1;
  return true;
}

// Waits for the device's verdict after the last record; true on its success report.
bool UploadRun::finalPhase() {
  for (;;) {
    if (!readReply()) return failWith(UploadEnding::NoAnswer);
    if (job_.verboseLog) appendReceivedLine();
    const std::optional<ReplyKind> kind = replyKind(reply_);
    if (kind == ReplyKind::Success) {
      noteStatusReport();
      return true;
    }
    if (!handleDeviceReport(kind, ReportPhase::Final)) return failWith(UploadEnding::DeviceError);
    if (kind == ReplyKind::ReadyTx) {
      log_ += "ERROR: Recieved unexpected response.\n";
      publishLog();
      return failWith(UploadEnding::DeviceError);
    }
  }
}

// The next reply within the reply wait; a longer wait that ACK_WAIT asked for serves this
// one read only.
bool UploadRun::readReply() {
  const ReadResult read = utility_->readResponse(reply_, replyWaitMs_);
  replyWaitMs_ = kReplyWaitMs;
  timedOut_ = read == ReadResult::TimedOut;
  return read == ReadResult::Complete;
}

// Errors, warnings, comments, resends and ACK_WAIT, alike in both phases; false when the
// device reported an error. Any other reply is left to the phase.
bool UploadRun::handleDeviceReport(std::optional<ReplyKind> kind, ReportPhase phase) {
  if (!kind) return true;
  switch (*kind) {
    case ReplyKind::Error:
      noteStatusReport();
      appendReport("ERROR: ", phase);
      publishLog();
      return false;
    case ReplyKind::Warning:
      noteStatusReport();
      appendReport("WARNING: ", phase);
      publishLogWithProgress();
      return true;
    case ReplyKind::Comment:
      if (job_.verboseLog) {
        appendNarrowText(log_, reply_);
        // A comment after the last record leaves its line open.
        if (phase == ReportPhase::Transfer) log_ += "\n";
        publishLog();
      }
      return true;
    case ReplyKind::Resend: {
      // The record written last; nothing of it shows in the normal log.
      const std::string_view previous = job_.records.at(nextRecord_ - 1);
      if (job_.verboseLog) {
        appendLogLine("Resending: ", previous);
        publishLog();
      }
      sendBytes(previous);
      return true;
    }
    case ReplyKind::AckWait: {
      const std::uint32_t seconds = ackWaitSeconds(reply_);
      // While records go out only the first one is shown.
      if (phase == ReportPhase::Final || nextRecord_ == 1) {
        log_ += "Recieved: ACK_WAIT(" + std::to_string(seconds) + " secs)\n";
        publishLog();
      }
      replyWaitMs_ = seconds * 1000;
      return true;
    }
    case ReplyKind::ProgramMode:
    case ReplyKind::ReadyTx:
    case ReplyKind::Success:
      break;
  }
  return true;
}

void UploadRun::closeFailedPhase(std::string_view otherText) {
  log_ += timedOut_ ? kTimedOutText : otherText;
  publishLog();
}

void UploadRun::finishSuccess() {
  log_ += "Transfer successful.\n";
  publishLog();
  if (job_.rebootWhenDone) {
    log_ += "Sending reboot...\n";
    publishLog();
    sendBytes(kRebootRequest);
  }
}

void UploadRun::endWithException(Failure failure, const std::string& detail) {
  if (failure == Failure::PortError) {
    log_ += "Unable to open port " + job_.portName + "\n";
  } else {
    log_ += "Operation failed.\n";
  }
  publishLog();
  sink_.onProgressReset();
  if (failure == Failure::PortError) {
    if (!detail.empty()) sink_.onPortErrorDetail(detail);
    sink_.showMessageBox(MessageBoxRequest{
        "Comm port cannot be accessed. It may be in use by another application.", "",
        BoxIcon::Warning});
  } else {
    sink_.showMessageBox(MessageBoxRequest{"The operation failed due to an exception.",
                                           "Operation failed.", BoxIcon::None});
  }
}

void UploadRun::releaseConnection() {
  if (!utility_) return;
  if (job_.abort) job_.abort->attach(nullptr);
  utility_->clearReceive(false);
  utility_.reset();
}

void UploadRun::sendBytes(std::string_view bytes) {
  // Result not examined: a lost write shows up as a missing reply.
  utility_->sendText(bytes);
}

void UploadRun::appendReport(std::string_view prefix, ReportPhase phase) {
  log_ += prefix;
  appendNarrowText(log_, statusReportText(reply_, phase, nextRecord_));
  log_ += "\n";
}

void UploadRun::appendReceivedLine() { appendLogLine("Recieved: ", reply_); }

void UploadRun::appendLogLine(std::string_view prefix, std::string_view record) {
  log_ += prefix;
  appendNarrowText(log_, record);
  log_ += "\n";
}

bool UploadRun::failWith(UploadEnding ending) {
  result_.ending = ending;
  return false;
}

void UploadRun::noteStatusReport() { result_.deviceCode = reply_; }

void UploadRun::postWholeLog() {
  sink_.onLogSet(log_);
  shownLength_ = log_.size();
}

void UploadRun::publishLog() {
  if (!job_.verboseLog) {
    sink_.onLogSet(log_);
    return;
  }
  sink_.onLogAppend(log_.substr(shownLength_));
  emptyLog();
}

void UploadRun::publishLogWithProgress() {
  if (job_.verboseLog || !progress_) {
    publishLog();
    return;
  }
  sink_.onLogSetWithProgress(log_, *progress_);
}

void UploadRun::emptyLog() {
  log_.clear();
  shownLength_ = 0;
}

// Record `index` (0-based) is going out; byteTotal_ already counts it.
UploadProgress UploadRun::progressAt(std::size_t index) const {
  return UploadProgress{.record = static_cast<std::int64_t>(index) + 1,
                        .records = job_.recordCount,
                        .bytes = byteTotal_,
                        .totalBytes = job_.totalBytes};
}

}  // namespace

UploadResult runUpload(std::unique_ptr<UploadJob> job) {
  if (!job) return {};
  UploadResult result;
  {
    UploadRun run(*job);
    result = run.execute();
  }
  job.reset();  // only after onUploadComplete has returned
  return result;
}

int UploadWorker(std::unique_ptr<UploadJob> job) {
  return runUpload(std::move(job)).ending == UploadEnding::Success ? 0 : -1;
}

}  // namespace pyrelle
