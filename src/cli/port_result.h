#pragma once
// The result of one port's upload as the uploader reports it: a word and an exit status.

#include <string_view>

#include "upload/upload_worker.h"

namespace pyrelle::cli {

enum class PortResult { Success, DeviceError, NoAnswer, PortError, Interrupted };

// An unexpected ending counts as a device error (status 1).
PortResult portResultOf(UploadEnding ending);
// "success", "device-error", "no-answer", "port-error", "interrupted".
std::string_view resultWord(PortResult result);
// `signal`: the signal that ended the run, for Interrupted.
int exitStatusOf(PortResult result, int signal);
// Worth another attempt: the device has not judged the image.
bool worthRetrying(PortResult result);

}  // namespace pyrelle::cli
