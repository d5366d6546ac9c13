#include "pty_device.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <system_error>
#include <time.h>

namespace pyrelle::test {

namespace {

[[noreturn]] void systemFailure(const std::string& what) {
  throw std::system_error(errno, std::generic_category(), what);
}

using Clock = std::chrono::steady_clock;

int msLeft(Clock::time_point deadline) {
  const auto left = std::chrono::ceil<milliseconds>(deadline - Clock::now()).count();
  return left < 0 ? 0 : static_cast<int>(left);
}

}  // namespace

PtyDevice::PtyDevice() {
  char name[PATH_MAX] = {};
  if (openpty(&master_, &slave_, name, nullptr, nullptr) != 0) {
    systemFailure("openpty");
  }
  path_ = name;
  // Raw from the start: no echo of what the device sends, no line discipline in between.
  termios raw{};
  if (tcgetattr(slave_, &raw) != 0) {
    systemFailure("tcgetattr");
  }
  cfmakeraw(&raw);
  if (tcsetattr(slave_, TCSANOW, &raw) != 0) {
    systemFailure("tcsetattr");
  }
  for (int fd : {master_, slave_}) {
    fcntl(fd, F_SETFD, FD_CLOEXEC);
  }
  fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
}

PtyDevice::~PtyDevice() {
  if (master_ >= 0) {
    close(master_);
  }
  if (slave_ >= 0) {
    close(slave_);
  }
}

void PtyDevice::send(std::string_view bytes) {
  const auto deadline = Clock::now() + std::chrono::seconds(5);
  while (!bytes.empty()) {
    const ssize_t wrote = ::write(master_, bytes.data(), bytes.size());
    if (wrote > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(wrote));
      continue;
    }
    if (wrote < 0 && errno != EAGAIN && errno != EINTR) {
      systemFailure("write to the pty master");
    }
    if (Clock::now() >= deadline) {
      throw std::runtime_error("the port did not take the device's bytes within 5 s");
    }
    pollfd out{master_, POLLOUT, 0};
    poll(&out, 1, msLeft(deadline));
  }
}

std::string PtyDevice::receive(std::size_t count, milliseconds limit) {
  std::string got;
  const auto deadline = Clock::now() + limit;
  char buffer[4096];
  while (got.size() < count) {
    const ssize_t n = ::read(master_, buffer, std::min(sizeof buffer, count - got.size()));
    if (n > 0) {
      got.append(buffer, static_cast<std::size_t>(n));
      continue;
    }
    if (n < 0 && errno != EAGAIN && errno != EINTR) {
      break;  // EIO: no slave open any more
    }
    const int left = msLeft(deadline);
    if (left == 0) {
      break;
    }
    pollfd in{master_, POLLIN, 0};
    poll(&in, 1, left);
  }
  return got;
}

std::string PtyDevice::drain(milliseconds quiet) {
  std::string got;
  const auto deadline = Clock::now() + std::chrono::seconds(10);
  for (;;) {
    std::string more = receive(1 << 20, quiet);
    if (more.empty() || Clock::now() >= deadline) {
      return got;
    }
    got += more;
  }
}

void PtyDevice::hangUp() {
  if (master_ >= 0) {
    close(master_);
    master_ = -1;
  }
}

termios PtyDevice::slaveSettings() const {
  termios settings{};
  if (tcgetattr(slave_, &settings) != 0) {
    systemFailure("tcgetattr");
  }
  return settings;
}

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "pyrelle-comm-XXXXXX").string();
  if (!mkdtemp(pattern.data())) {
    systemFailure("mkdtemp");
  }
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

void TempDir::link(const std::string& name, const std::string& target) const {
  std::filesystem::create_symlink(target, path_ + "/" + name);
}

ScopedEnv::ScopedEnv(const char* name, const char* value) : name_(name) {
  if (const char* old = std::getenv(name)) {
    old_ = old;
    hadOld_ = true;
  }
  if (value) {
    setenv(name, value, 1);
  } else {
    unsetenv(name);
  }
}

ScopedEnv::~ScopedEnv() {
  if (hadOld_) {
    setenv(name_.c_str(), old_.c_str(), 1);
  } else {
    unsetenv(name_.c_str());
  }
}

CommSettings serialSettings(const std::string& devicePath, int port) {
  CommSettings settings;
  settings.init(1, port);
  settings.setBaud(9600);
  settings.setDevicePath(devicePath);
  return settings;
}

std::set<int> openDescriptors() {
  std::set<int> fds;
  DIR* dir = opendir("/proc/self/fd");
  if (!dir) {
    systemFailure("opendir /proc/self/fd");
  }
  while (const dirent* entry = readdir(dir)) {
    const std::string name = entry->d_name;
    if (name != "." && name != ".." && std::stoi(name) != dirfd(dir)) {
      fds.insert(std::stoi(name));
    }
  }
  closedir(dir);
  return fds;
}

std::string descriptorTarget(int fd) {
  std::error_code error;
  return std::filesystem::read_symlink("/proc/self/fd/" + std::to_string(fd), error).string();
}

std::size_t driverThreadCount() {
  std::size_t count = 0;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) {
    std::ifstream comm(entry.path() / "comm");
    std::string name;
    std::getline(comm, name);
    if (name == "comm-receive" || name == "comm-transmit") {
      ++count;
    }
  }
  return count;
}

std::chrono::nanoseconds processCpuTime() {
  timespec now{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

}  // namespace pyrelle::test
