/*
 * Sends and collects bytes on a terminal device for the tests, looping over partial transfers
 * until the text is out or the wanted count is in. The object owns its descriptor. A failed open
 * leaves it negative, which isOpen reports.
 */
#pragma once
// The host's end of a simulated device: the pty slave opened raw, with bounded reads.

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <string>

namespace pyrelle::sim::testing {

class PtyClient {
 public:
  explicit PtyClient(const std::string& path)
      : fd_(::open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC)) {
    if (fd_ >= 0) {
      // Raw mode turns off echo, line buffering and line-end translation, which would alter the
      // bytes a test compares.
      termios raw{};
      ::tcgetattr(fd_, &raw);
      ::cfmakeraw(&raw);
      ::tcsetattr(fd_, TCSANOW, &raw);
    }
  }
  ~PtyClient() {
    if (fd_ >= 0) ::close(fd_);
  }
  PtyClient(const PtyClient&) = delete;
  PtyClient& operator=(const PtyClient&) = delete;

  bool isOpen() const { return fd_ >= 0; }

  bool write(const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
      const ssize_t put = ::write(fd_, bytes.data() + done, bytes.size() - done);
      if (put <= 0) return false;
      done += static_cast<std::size_t>(put);
    }
    return true;
  }

  // Reads until `count` bytes arrived or `timeout` passed; returns what arrived.
  std::string read(std::size_t count,
                   std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
    std::string got;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (got.size() < count) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) break;
      pollfd p{fd_, POLLIN, 0};
      // The added millisecond makes up for rounding down. A timeout goes back to the deadline
      // check.
      if (::poll(&p, 1, static_cast<int>(left.count()) + 1) <= 0) continue;
      char buffer[256];
      // Asks for no more than is missing, so later bytes wait for the next call.
      const std::size_t want = std::min(sizeof buffer, count - got.size());
      const ssize_t n = ::read(fd_, buffer, want);
      if (n <= 0) break;
      got.append(buffer, static_cast<std::size_t>(n));
    }
    return got;
  }

 private:
  int fd_;
};

}  // namespace pyrelle::sim::testing
