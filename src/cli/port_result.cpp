#include "cli/port_result.h"

#include "cli/exit_status.h"

namespace pyrelle::cli {

PortResult portResultOf(UploadEnding ending) {
  switch (ending) {
    case UploadEnding::Success: return PortResult::Success;
    case UploadEnding::NoAnswer: return PortResult::NoAnswer;
    case UploadEnding::PortError: return PortResult::PortError;
    case UploadEnding::DeviceError:
    case UploadEnding::Unexpected: break;
  }
  return PortResult::DeviceError;
}

std::string_view resultWord(PortResult result) { return exitStatusWord(exitStatusOf(result, 0)); }

int exitStatusOf(PortResult result, int signal) {
  switch (result) {
    case PortResult::Success: return kExitSuccess;
    case PortResult::DeviceError: return kExitDeviceError;
    case PortResult::NoAnswer: return kExitNoAnswer;
    case PortResult::PortError: return kExitPortError;
    case PortResult::Interrupted: return kExitSignalBase + signal;
  }
  return kExitDeviceError;
}

bool worthRetrying(PortResult result) {
  return result == PortResult::NoAnswer || result == PortResult::PortError;
}

}  // namespace pyrelle::cli
