#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "cli/terminal.h"

namespace pyrelle::cli {

int writeAll(int stream, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(stream, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    if (n == 0) return EIO;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return 0;
}

bool isTerminal(int stream) { return ::isatty(stream) == 1; }

std::size_t terminalColumns(int stream) {
  winsize size{};
  if (::ioctl(stream, TIOCGWINSZ, &size) == 0 && size.ws_col > 1) {
    return size.ws_col - 1U;  // the last column would make some terminals wrap
  }
  return 79;
}

void ignoreBrokenPipe() { ::signal(SIGPIPE, SIG_IGN); }

std::string systemErrorText(int error) { return std::system_category().message(error); }

}  // namespace pyrelle::cli
