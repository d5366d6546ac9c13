// SerialDriver on Linux terminals: termios for the line settings, poll() on the port and on an
// eventfd for each thread's wake-up, non-blocking reads and writes, tcflush to discard output.
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdint>
#include <optional>
#include <string>
#include <system_error>
#include <thread>

#include "comm/output_drain.h"
#include "comm/qx_system_error.h"
#include "comm/serial_driver.h"
#include "comm/termios_speed.h"

namespace pyrelle {

struct SerialDriver::Port {
  int fd = -1;
  int receiveWake = -1;   // eventfd; once written it stays readable (only stop writes it)
  int transmitWake = -1;  // eventfd; once written it stays readable (stop and abort write it)
  termios saved{};        // the port's configuration before ours
  bool restore = false;   // saved holds what to put back
  bool exclusive = false; // we set TIOCEXCL and must clear it again
  int baudRate = 9600;    // for the time the output queue needs to drain
};

namespace {

std::string systemMessage(int error) { return std::system_category().message(error); }

// errno of a failed open, lock or setting, as the reason callers act on.
SystemErrorReason portErrorReason(int error) {
  switch (error) {
    case ENOENT: case ENODEV: case ENXIO: case ENOTDIR: return SystemErrorReason::PortMissing;
    case EBUSY: case EWOULDBLOCK: return SystemErrorReason::PortBusy;
    case EACCES: case EPERM: case EROFS: return SystemErrorReason::PermissionDenied;
    default: return SystemErrorReason::PortUnusable;
  }
}

// Raw 8-bit line: no echo, no line editing, no character translation, no signals; NUL bytes
// and every other byte are delivered as received.
termios lineSettings(termios base, const LineConfig& line, speed_t speed,
                     std::int32_t flowControl) {
  base.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR |
                                         ICRNL | IXON | IXOFF | IXANY | INPCK | IUCLC | IMAXBEL);
  base.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  base.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHOE | ECHOK | ECHONL | ICANON | ISIG | IEXTEN);
  base.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | PARODD | CSTOPB | CRTSCTS);
  base.c_cflag |= CLOCAL | CREAD;
  switch (line.dataBits) {
    case 5: base.c_cflag |= CS5; break;
    case 6: base.c_cflag |= CS6; break;
    case 7: base.c_cflag |= CS7; break;
    default: base.c_cflag |= CS8; break;
  }
  if (line.parity == Parity::Even) {
    base.c_cflag |= PARENB;
  } else if (line.parity == Parity::Odd) {
    base.c_cflag |= PARENB | PARODD;
  }
  if (line.stopBits == 2) {
    base.c_cflag |= CSTOPB;
  }
  if (flowControl == 1) {
    base.c_iflag |= IXON | IXOFF;
    base.c_cc[VSTART] = 0x11;
    base.c_cc[VSTOP] = 0x13;
  } else if (flowControl == 2) {
    base.c_cflag |= CRTSCTS;
  }
  // VMIN 1: a non-blocking read with nothing to read says EAGAIN; with VMIN 0 it would return
  // 0, which is how a hung-up terminal reports itself.
  base.c_cc[VMIN] = 1;
  base.c_cc[VTIME] = 0;
  cfsetispeed(&base, speed);
  cfsetospeed(&base, speed);
  return base;
}

// tcsetattr succeeds when any part of the request took effect; the line must have all of it.
bool lineApplied(const termios& wanted, const termios& actual) {
  constexpr tcflag_t kFraming = CSIZE | PARENB | PARODD | CSTOPB;
  return cfgetospeed(&actual) == cfgetospeed(&wanted) &&
         cfgetispeed(&actual) == cfgetispeed(&wanted) &&
         (actual.c_cflag & kFraming) == (wanted.c_cflag & kFraming);
}

void wake(int eventFd) {
  const std::uint64_t one = 1;
  if (eventFd >= 0 && ::write(eventFd, &one, sizeof one) < 0) {
    // Only an overflowing counter fails, and it is then readable anyway.
  }
}

// Milliseconds for poll(), rounded up so a wait never ends just before its deadline.
int pollTimeout(std::chrono::steady_clock::duration left) {
  const auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
  return ms > INT_MAX ? INT_MAX : static_cast<int>(ms);
}

}  // namespace

namespace {

// Bytes written to the terminal and not yet sent; nothing when it cannot say.
std::optional<std::uint32_t> outputQueued(int fd) {
  int pending = 0;
  if (ioctl(fd, TIOCOUTQ, &pending) != 0) return std::nullopt;
  return static_cast<std::uint32_t>(std::max(pending, 0));
}

}  // namespace

void SerialDriver::PortCloser::operator()(Port* p) const noexcept {
  if (p->fd >= 0) {
    // Closing a terminal waits until its output has drained, up to 30 s on a stuck line:
    // discard what could not leave in its line time. Discarding unconditionally would also
    // drop bytes a pseudo-terminal's reader has not taken yet.
    const int fd = p->fd;
    using namespace std::chrono_literals;
    if (!waitForOutputToLeave([fd] { return outputQueued(fd); }, p->baudRate, 50ms)) {
      tcflush(p->fd, TCOFLUSH);
    }
    if (p->restore) {
      tcsetattr(p->fd, TCSANOW, &p->saved);
    }
    if (p->exclusive) {
      ioctl(p->fd, TIOCNXCL);
    }
    close(p->fd);
  }
  if (p->receiveWake >= 0) {
    close(p->receiveWake);
  }
  if (p->transmitWake >= 0) {
    close(p->transmitWake);
  }
  delete p;
}

void SerialDriver::openPort(const LineConfig& line, const std::string& errorText) {
  auto fail = [&](int error) {
    throw QXSystemError(errorText, path + ": " + systemMessage(error), portErrorReason(error));
  };

  speed_t speed{};
  if (!speedFor(line.baudRate, speed)) {
    throw QXSystemError(errorText,
                        path + ": baud rate not supported: " + std::to_string(line.baudRate),
                        SystemErrorReason::PortUnusable);
  }

  std::unique_ptr<Port, PortCloser> opened(new Port);
  opened->baudRate = line.baudRate;
  opened->receiveWake = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  opened->transmitWake = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (opened->receiveWake < 0 || opened->transmitWake < 0) {
    throw QXSystemError(errorText, "eventfd: " + systemMessage(errno));
  }

  opened->fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (opened->fd < 0) {
    fail(errno);
  }
  const int fd = opened->fd;

  // Opened without sharing: the lock keeps out everyone who asks for it (this process
  // included); TIOCEXCL keeps out later opens by unprivileged programs. A terminal already
  // made exclusive is held by someone who does not use locks.
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    fail(errno);
  }
  int alreadyExclusive = 0;
  if (ioctl(fd, TIOCGEXCL, &alreadyExclusive) == 0 && alreadyExclusive) {
    fail(EBUSY);
  }
  if (ioctl(fd, TIOCEXCL) == 0) {
    opened->exclusive = true;
  }

  termios current{};
  const bool haveCurrent = tcgetattr(fd, &current) == 0;
  const termios wanted =
      lineSettings(haveCurrent ? current : termios{}, line, speed, settings.getFlowControl());
  if (tcsetattr(fd, TCSANOW, &wanted) != 0) {
    fail(errno);
  }
  if (haveCurrent) {
    opened->saved = current;
    opened->restore = true;
  }
  termios actual{};
  if (tcgetattr(fd, &actual) != 0) {
    fail(errno);
  }
  if (!lineApplied(wanted, actual)) {
    throw QXSystemError(errorText,
                        path + ": line settings not supported: " + formatLineConfig(settings),
                        SystemErrorReason::PortUnusable);
  }

  // Pseudo-terminals have no modem lines; they refuse this, which is fine.
  int lines = TIOCM_DTR | TIOCM_RTS;
  ioctl(fd, TIOCMBIS, &lines);

  port = std::move(opened);
}

void SerialDriver::wakeReceiver() {
  if (port) {
    wake(port->receiveWake);
  }
}

void SerialDriver::wakeTransmitter() {
  if (port) {
    wake(port->transmitWake);
  }
  writeRequested.signal();
}

void SerialDriver::interruptWrite() {
  if (port) {
    wake(port->transmitWake);
  }
}

std::uint32_t SerialDriver::receiveLoop() {
  // After a hang-up (device unplugged, other end of a pseudo-terminal closed) the port stays
  // readable for ever with nothing to read; polling it again would spin. From then on only
  // the wake-up is waited for, and the client has been told once (ReceiveError).
  bool hungUp = false;
  const auto lineGone = [&] {
    hungUp = true;
    bytesBuffered = 0;
    deliver(CommStatus::ReceiveError);
  };
  while (!stopRequested) {
    pollfd fds[2] = {{port->receiveWake, POLLIN, 0}, {hungUp ? -1 : port->fd, POLLIN, 0}};
    if (poll(fds, 2, -1) < 0) {
      if (errno != EINTR) {
        // Only a lack of kernel memory gets here; do not retry at full speed.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
      }
      continue;
    }
    if (stopRequested) {
      break;
    }
    const short events = fds[1].revents;
    if (events == 0) {
      continue;
    }

    // Read one byte at a time until the port has nothing more.
    for (;;) {
      if (stopRequested) {
        return 0;
      }
      const ssize_t got = ::read(port->fd, readBuffer + bytesBuffered, 1);
      if (got == 1) {
        if (++bytesBuffered == deliveryThreshold) {
          deliver(CommStatus::DataReceived);
          bytesBuffered = 0;
        }
        continue;
      }
      if (got < 0 && errno == EINTR) {
        continue;
      }
      if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
        if (events & (POLLHUP | POLLERR | POLLNVAL)) lineGone();
        break;
      }
      // End of file or a failed read: a terminal reports its hang-up this way (EIO), and
      // every later read would fail the same.
      lineGone();
      break;
    }
  }
  return 0;
}

CommStatus SerialDriver::performWrite(const WriteRequest& request) {
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + std::chrono::milliseconds(request.timeoutMs);
  std::uint32_t done = 0;
  while (done < request.length) {
    if (stopRequested) {
      return CommStatus::Failed;
    }
    if (abortRequested) {
      tcflush(port->fd, TCOFLUSH);
      return CommStatus::Failed;
    }
    const ssize_t wrote = ::write(port->fd, request.data + done, request.length - done);
    if (wrote > 0) {
      done += static_cast<std::uint32_t>(wrote);
      continue;
    }
    if (wrote < 0 && errno == EINTR) {
      continue;
    }
    if (wrote < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
      return CommStatus::Failed;
    }

    // The output queue is full: wait for room until the deadline, then give up and discard
    // what is queued so that it is not sent later.
    const auto left = deadline - Clock::now();
    if (left <= Clock::duration::zero()) {
      tcflush(port->fd, TCOFLUSH);
      return CommStatus::TimedOut;
    }
    pollfd fds[2] = {{port->fd, POLLOUT, 0}, {port->transmitWake, POLLIN, 0}};
    if (poll(fds, 2, pollTimeout(left)) < 0) {
      if (errno == EINTR) {
        continue;
      }
      return CommStatus::Failed;
    }
    if ((fds[0].revents & (POLLERR | POLLHUP | POLLNVAL)) && !(fds[0].revents & POLLOUT)) {
      return CommStatus::Failed;
    }
  }
  return CommStatus::Complete;
}

}  // namespace pyrelle
