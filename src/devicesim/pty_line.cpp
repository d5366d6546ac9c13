/*
 * Carries bytes between a pseudo-terminal's master side and the code serving the line, holding
 * them to the baud rate unless the line is instant. Waiting goes through pump, which watches the
 * master and an eventfd together: input read on the way lands in inbox_ with its arrival times,
 * for nextByte to hand out. A wait ends early with LineStopped once a stop is requested, and a
 * lost line ends in hangUp, which throws LineGone.
 */
#include "devicesim/pty_line.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/eventfd.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <system_error>
#include <utility>

#include "comm/termios_speed.h"

namespace pyrelle::sim {
namespace {

[[noreturn]] void throwErrno(const char* what) {
  throw std::system_error(errno, std::generic_category(), what);
}

// A rate termios has no constant for: the simulator's default.
speed_t speedOf(unsigned rate) {
  speed_t speed = B9600;
  speedFor(static_cast<std::int32_t>(rate), speed);
  return speed;
}

}  // namespace

PtyLine::PtyLine(bool instant, unsigned baudRate, LineTaps taps)
    : instant_(instant), taps_(std::move(taps)), rxPacer_(baudRate), txPacer_(baudRate) {
  termios raw{};
  ::cfmakeraw(&raw);
  raw.c_cflag |= CLOCAL | CREAD;
  ::cfsetispeed(&raw, speedOf(baudRate));
  ::cfsetospeed(&raw, speedOf(baudRate));
  // openpty takes no buffer size, so the array must be ample for the slave's path.
  char name[256] = {};
  // The slave is raw from its creation, so no opener ever sees it echo or translate.
  if (::openpty(&master_, &slave_, name, &raw, nullptr) != 0) throwErrno("openpty");
  path_ = name;
  // Close-on-exec keeps child processes from holding the line open. The master also becomes
  // non-blocking, because readAvailable reads until EAGAIN.
  for (int fd : {master_, slave_}) ::fcntl(fd, F_SETFD, ::fcntl(fd, F_GETFD) | FD_CLOEXEC);
  ::fcntl(master_, F_SETFL, ::fcntl(master_, F_GETFL) | O_NONBLOCK);
  wake_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (wake_ < 0) {
    // Saved first because close may change errno. The cleanup is done by hand since a throwing
    // constructor runs no destructor.
    const int error = errno;
    closeAll();
    throw std::system_error(error, std::generic_category(), "eventfd");
  }
}

PtyLine::~PtyLine() { closeAll(); }

void PtyLine::closeAll() {
  for (int* fd : {&master_, &slave_, &wake_}) {
    if (*fd >= 0) ::close(*fd);
    *fd = -1;
  }
}

// The master and the slave share one termios: what the host set on its end.
unsigned PtyLine::hostLineRate() const {
  termios line{};
  if (::tcgetattr(slave_, &line) != 0) return 0;
  return static_cast<unsigned>(rateOf(::cfgetospeed(&line)));
}

void PtyLine::requestStop() {
  const std::uint64_t one = 1;
  // The eventfd stays readable from now on, so every wait of the line ends.
  while (::write(wake_, &one, sizeof one) < 0 && errno == EINTR) {
  }
}

void PtyLine::clearStop() {
  std::uint64_t stale = 0;
  // One read zeroes the counter however many stops were requested; with none pending, the
  // non-blocking read fails with EAGAIN and the loop ends.
  while (::read(wake_, &stale, sizeof stale) < 0 && errno == EINTR) {
  }
}

void PtyLine::readAvailable() {
  char buffer[4096];
  for (;;) {
    const ssize_t got = ::read(master_, buffer, sizeof buffer);
    if (got > 0) {
      const auto now = Clock::now();
      const auto count = static_cast<std::size_t>(got);
      // Bytes read together are spread out as if they crossed one by one: at 9600 baud on an idle
      // line, three of them are due about 1.04, 2.08 and 3.13 ms after now.
      if (!instant_) rxPacer_.pass(now, count);
      for (std::size_t k = 0; k < count; ++k)
        inbox_.push_back({buffer[k], now, instant_ ? now : rxPacer_.deadlineOf(k + 1)});
      taps_.received(std::string_view(buffer, count));
      continue;
    }
    if (got < 0 && errno == EINTR) continue;
    if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
    // End of file or EIO: the line is gone (we hold the slave, so only in odd cases).
    hangUp();
  }
}

// Returns false for a timeout and for input alike, so callers loop and recheck their own
// condition.
bool PtyLine::pump(std::optional<Clock::time_point> until, bool wantWrite) {
  for (;;) {
    pollfd fds[2] = {{wake_, POLLIN, 0}, {master_, 0, 0}};
    nfds_t count = 1;
    if (master_ >= 0 && (draining_ || wantWrite)) {
      fds[1].events = static_cast<short>((draining_ ? POLLIN : 0) | (wantWrite ? POLLOUT : 0));
      count = 2;
    }
    timespec limit{};
    timespec* limitPtr = nullptr;
    if (until) {
      // Recomputed after each EINTR so that signals don't lengthen the wait, and clamped because
      // ppoll rejects a negative time.
      const auto left = std::max(Clock::duration::zero(), *until - Clock::now());
      const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
      limit.tv_sec = static_cast<time_t>(ns / 1'000'000'000);
      limit.tv_nsec = static_cast<long>(ns % 1'000'000'000);
      limitPtr = &limit;
    }
    const int ready = ::ppoll(fds, count, limitPtr, nullptr);
    if (ready < 0) {
      if (errno == EINTR) continue;
      throwErrno("ppoll");
    }
    // Checked before input, so a stop wins over waiting data. The counter isn't read here, so
    // later waits throw too.
    if (fds[0].revents != 0) throw LineStopped{};
    if (ready == 0) return false;
    const short events = fds[1].revents;
    if (events & POLLIN) readAvailable();
    if ((events & (POLLHUP | POLLERR | POLLNVAL)) && !(events & POLLIN)) hangUp();
    return wantWrite && (events & POLLOUT);
  }
}

// Keeps collecting input while it sleeps. A time already past returns at once, without looking for
// a stop request.
void PtyLine::sleepUntil(Clock::time_point when) {
  while (Clock::now() < when) pump(when);
}

InByte PtyLine::nextByte() {
  while (inbox_.empty()) pump(std::nullopt);
  const InByte b = inbox_.front();
  inbox_.pop_front();
  return b;
}

void PtyLine::writeAll(const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t put = ::write(master_, data, size);
    if (put > 0) {
      data += put;
      size -= static_cast<std::size_t>(put);
      continue;
    }
    if (put < 0 && errno == EINTR) continue;
    if (put < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      // While the master is full, pump goes on reading input unless stopReading was called, so a
      // host that is itself blocked on writing can move on.
      while (!pump(std::nullopt, true)) {
      }
      continue;
    }
    hangUp();
  }
}

Clock::time_point PtyLine::send(const std::string& bytes, std::chrono::milliseconds interval) {
  const auto start = Clock::now();
  if (!instant_) txPacer_.pass(start, bytes.size());
  // A byte is due at the later of its interval slot and its line time: with 500 ms between bytes
  // at 9600 baud, byte index 2 is due 1000 ms after start.
  auto dueOf = [&](std::size_t i) {
    Clock::time_point due = start + interval * static_cast<long>(i);
    if (!instant_) due = std::max(due, txPacer_.deadlineOf(i + 1));
    return due;
  };
  std::size_t done = 0;
  while (done < bytes.size()) {
    sleepUntil(dueOf(done));
    // Everything already due goes out in one write.
    const auto now = Clock::now();
    std::size_t end = done + 1;
    while (end < bytes.size() && dueOf(end) <= now) ++end;
    writeAll(bytes.data() + done, end - done);
    taps_.sent(std::string_view(bytes).substr(done, end - done));
    done = end;
  }
  return Clock::now();
}

void PtyLine::hangUp() {
  if (master_ >= 0) ::close(master_);
  if (slave_ >= 0) ::close(slave_);
  master_ = slave_ = -1;
  inbox_.clear();
  throw LineGone{};
}

// Later input stays in the terminal's buffers, and nothing sets draining_ back to true.
void PtyLine::stopReading() {
  draining_ = false;
  inbox_.clear();
}

void PtyLine::idle() {
  for (;;) pump(std::nullopt);
}

}  // namespace pyrelle::sim
