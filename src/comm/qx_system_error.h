#pragma once
#include <stdexcept>
#include <string>
#include <utility>

namespace pyrelle {

// The one exception type of the serial layer. what() is exactly the text it was made with
// ("QXSemaphore::signal()", "Port:3, Baud:9600", ...). detail() optionally carries what the
// operating system said (for example "/dev/ttyS2: Permission denied"), for operators on a
// terminal; it is never part of what().
class QXSystemError : public std::runtime_error {
 public:
  explicit QXSystemError(const std::string& text, std::string detail = {})
      : std::runtime_error(text), detail_(std::move(detail)) {}
  const std::string& detail() const noexcept { return detail_; }

 private:
  std::string detail_;
};

}  // namespace pyrelle
