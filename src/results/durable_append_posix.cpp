#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "results/durable_append.h"

namespace pyrelle::results {

bool appendDurably(const std::string& path, std::string_view text, std::string& error) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) {
    error = std::system_category().message(errno);
    return false;
  }
  while (!text.empty()) {
    const ssize_t written = ::write(fd, text.data(), text.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) {
      error = std::system_category().message(written < 0 ? errno : EIO);
      ::close(fd);
      return false;
    }
    text.remove_prefix(static_cast<std::size_t>(written));
  }
  if (::fsync(fd) != 0) {
    error = std::system_category().message(errno);
    ::close(fd);
    return false;
  }
  if (::close(fd) != 0 && errno != EINTR) {
    error = std::system_category().message(errno);
    return false;
  }
  return true;
}

}  // namespace pyrelle::results
