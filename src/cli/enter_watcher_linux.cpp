#include "cli/enter_watcher.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

namespace pyrelle::cli {

class EnterWatcher::Impl {
 public:
  explicit Impl(std::function<void()> onEnter) : onEnter_(std::move(onEnter)) {
    // Reading a terminal from the background would stop the whole process (SIGTTIN).
    if (::isatty(STDIN_FILENO) && ::tcgetpgrp(STDIN_FILENO) != ::getpgrp()) return;
    wake_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wake_ < 0) return;
    thread_ = std::thread([this] { run(); });
  }

  ~Impl() {
    if (wake_ < 0) return;
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t ignored = ::write(wake_, &one, sizeof one);
    thread_.join();
    ::close(wake_);
  }

 private:
  void run() {
    for (;;) {
      pollfd fds[2] = {{wake_, POLLIN, 0}, {STDIN_FILENO, POLLIN, 0}};
      if (::poll(fds, 2, -1) < 0) {
        if (errno == EINTR) continue;
        return;
      }
      if (fds[0].revents != 0) return;
      char buffer[256];
      const ssize_t length = ::read(STDIN_FILENO, buffer, sizeof buffer);
      if (length < 0 && (errno == EINTR || errno == EAGAIN)) continue;
      if (length <= 0) return;  // the end of input, or a terminal gone
      if (std::memchr(buffer, '\n', static_cast<std::size_t>(length)) != nullptr) onEnter_();
    }
  }

  std::function<void()> onEnter_;
  int wake_ = -1;
  std::thread thread_;
};

EnterWatcher::EnterWatcher(std::function<void()> onEnter)
    : impl_(std::make_unique<Impl>(std::move(onEnter))) {}

EnterWatcher::~EnterWatcher() = default;

}  // namespace pyrelle::cli
