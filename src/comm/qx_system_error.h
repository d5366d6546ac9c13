#pragma once
#include <stdexcept>
#include <string>
#include <utility>

namespace pyrelle {

// Why a port could not be had, as a value that callers can act on without reading texts.
enum class SystemErrorReason {
  Other,             // anything else (a failing semaphore, a driver type that is not serial)
  PortMissing,       // no such device
  PortBusy,          // held by another program
  PermissionDenied,  // the user may not open it
  PortUnusable,      // opened, but it refused the line settings or failed otherwise
};

// The one exception type of the serial layer. what() is exactly the text it was made with
// ("QXSemaphore::signal()", "Port:3, Baud:9600", ...). detail() optionally carries what the
// operating system said (for example "/dev/ttyS2: Permission denied"), for operators on a
// terminal; it is never part of what(). reason() classifies the failure.
class QXSystemError : public std::runtime_error {
 public:
  explicit QXSystemError(const std::string& text, std::string detail = {},
                         SystemErrorReason reason = SystemErrorReason::Other)
      : std::runtime_error(text), detail_(std::move(detail)), reason_(reason) {}
  const std::string& detail() const noexcept { return detail_; }
  SystemErrorReason reason() const noexcept { return reason_; }

 private:
  std::string detail_;
  SystemErrorReason reason_;
};

}  // namespace pyrelle
