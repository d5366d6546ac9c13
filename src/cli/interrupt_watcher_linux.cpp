#include "cli/interrupt_watcher.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <system_error>

#include "cli/exit_status.h"

namespace pyrelle::cli {
namespace {

constexpr std::array<int, 3> kSignals = {SIGHUP, SIGINT, SIGTERM};
static_assert(SIGHUP == kHangUpSignal && SIGINT == kInterruptSignal && SIGTERM == kTerminateSignal);

// The one thing the handler touches: the write end of the pipe (-1 when none).
std::atomic<int> gSignalPipe{-1};
static_assert(std::atomic<int>::is_always_lock_free);

std::array<struct sigaction, kSignals.size()> gPreviousActions{};

extern "C" void forwardSignal(int signo) {
  const int savedErrno = errno;
  const int fd = gSignalPipe.load();
  if (fd >= 0) {
    const unsigned char byte = static_cast<unsigned char>(signo);
    [[maybe_unused]] const ssize_t ignored = ::write(fd, &byte, 1);
  }
  errno = savedErrno;
}

}  // namespace

InterruptWatcher::InterruptWatcher(std::function<void(int)> onSignal)
    : onSignal_(std::move(onSignal)) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) {
    throw std::system_error(errno, std::generic_category(), "pipe2");
  }
  readFd_ = fds[0];
  writeFd_ = fds[1];
  // The handler must never block: a full pipe just loses a repeated Ctrl-C.
  ::fcntl(writeFd_, F_SETFL, O_NONBLOCK);
  gSignalPipe.store(writeFd_);
  thread_ = std::thread([this] { watch(); });

  struct sigaction action {};
  action.sa_handler = forwardSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (std::size_t i = 0; i < kSignals.size(); ++i) {
    ::sigaction(kSignals[i], &action, &gPreviousActions[i]);
  }
}

InterruptWatcher::~InterruptWatcher() {
  for (std::size_t i = 0; i < kSignals.size(); ++i) {
    ::sigaction(kSignals[i], &gPreviousActions[i], nullptr);
  }
  gSignalPipe.store(-1);
  // Byte 0 is no signal: it tells the thread to end.
  const unsigned char stop = 0;
  while (::write(writeFd_, &stop, 1) < 0 && (errno == EINTR || errno == EAGAIN)) {
  }
  thread_.join();
  ::close(readFd_);
  ::close(writeFd_);
}

void InterruptWatcher::watch() {
  for (;;) {
    unsigned char byte = 0;
    const ssize_t n = ::read(readFd_, &byte, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0 || byte == 0) return;
    int expected = 0;
    signal_.compare_exchange_strong(expected, byte);
    onSignal_(byte);
  }
}

}  // namespace pyrelle::cli
