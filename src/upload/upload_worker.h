#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "comm/qx_system_error.h"
#include "upload/upload_job.h"

namespace pyrelle {

// How an upload ended, for callers that act on it (exit statuses, reports, retries).
enum class UploadEnding {
  Success,     // the device reported the transfer successful
  DeviceError, // the device refused program mode, answered wrongly or reported an error
  NoAnswer,    // no reply in time, an incomplete reply, or the line went away (or an abort)
  PortError,   // the port could not be opened
  Unexpected,  // any other exception
};

struct UploadResult {
  UploadEnding ending = UploadEnding::Unexpected;
  // The device's last status report (error, warning or success reply, e.g. "e001005");
  // empty when it sent none.
  std::string deviceCode;
  // The device's whole answer to "~pgm!" when it was complete but not the acceptance: "~pgm!X",
  // "~pgm!?" or a reply the handshake does not take (a comment, a READY_TX, ...); empty
  // otherwise.
  std::string programModeAnswer;
  // One-based number of the last record sent for the first time; 0 before the header.
  std::uint64_t recordNumber = 0;
  // PortError: why the port could not be had.
  SystemErrorReason portReason = SystemErrorReason::Other;
};

// Runs one upload from start to end on the calling thread; owns and frees the job.
// Every report goes to job->listener on this thread, in order; onUploadComplete comes exactly
// once, last, after the port has been closed, and the job is freed after it returns.
// Blocks in writes (10 s at most each), in reply waits (5 s, or what the device announced) and
// in the exception endings' message boxes. job->abort, when set, cuts the waits short.
UploadResult runUpload(std::unique_ptr<UploadJob> job);

// runUpload for owners that only need the thread's result: 0 after a successful upload, -1
// after every other ending.
int UploadWorker(std::unique_ptr<UploadJob> job);

}  // namespace pyrelle
