#include "qemu_board.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <vector>

extern char** environ;

namespace pyrelle::loader_test {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

bool onPath(const std::string& program) {
  const char* path = std::getenv("PATH");
  std::stringstream dirs(path ? path : "");
  for (std::string dir; std::getline(dirs, dir, ':');) {
    if (!dir.empty() && ::access((fs::path(dir) / program).c_str(), X_OK) == 0) return true;
  }
  return false;
}

std::string hex(std::uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%X", value);
  return text;
}

std::string readFile(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Reads what is there within `limit` of waiting for the first byte.
std::string readSome(int fd, std::chrono::milliseconds limit) {
  pollfd waitFor{fd, POLLIN, 0};
  if (::poll(&waitFor, 1, static_cast<int>(limit.count())) <= 0) return {};
  char buffer[4096];
  const ssize_t got = ::read(fd, buffer, sizeof buffer);
  return got > 0 ? std::string(buffer, static_cast<std::size_t>(got)) : std::string();
}

void writeAll(int fd, const std::string& text) {
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t wrote = ::write(fd, text.data() + done, text.size() - done);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) throw std::runtime_error("cannot write to QEMU's monitor");
    done += static_cast<std::size_t>(wrote);
  }
}

}  // namespace

std::string qemuUnavailable() {
  if (std::string(PYRELLE_FIRMWARE_MISSING) != "") return PYRELLE_FIRMWARE_MISSING;
  if (!onPath("qemu-system-arm")) {
    return "qemu-system-arm not found (scripts/setup installs qemu-system-arm)";
  }
  return {};
}

fs::path loaderElf(const std::string& board) {
  return fs::path(PYRELLE_FIRMWARE_DIR) / ("loader-" + board + ".elf");
}

fs::path helloElf(const std::string& board) {
  return fs::path(PYRELLE_FIRMWARE_DIR) / "hello" / ("hello-" + board + ".elf");
}

fs::path helloImage(const std::string& board) {
  return fs::path(PYRELLE_FIRMWARE_DIR) / "hello" / ("hello-" + board + ".s19");
}

QemuBoard::QemuBoard(const QemuOptions& options) {
  char pattern[] = "/tmp/pyrelle-qemu.XXXXXX";
  if (!::mkdtemp(pattern)) throw std::runtime_error("mkdtemp failed");
  dir_ = pattern;
  const fs::path socket = dir_ / "monitor";
  const fs::path log = dir_ / "qemu.log";

  std::vector<std::string> args{
      "qemu-system-arm",
      "-M",
      options.machine,
      "-kernel",
      options.kernel.string(),
      "-display",
      "none",
      "-monitor",
      "unix:" + socket.string() + ",server=on,wait=off",
      "-serial",
      options.serialFile.empty() ? "pty" : "file:" + options.serialFile.string()};
  std::vector<char*> argv;
  for (auto& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  const int spawned =
      ::posix_spawnp(&pid_, "qemu-system-arm", &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) {
    pid_ = -1;
    throw std::runtime_error("cannot start qemu-system-arm: " +
                             std::string(std::strerror(spawned)));
  }

  // The monitor answers once QEMU is up; by then it has named its pty.
  const auto deadline = Clock::now() + 10s;
  while (monitorFd_ < 0 && Clock::now() < deadline) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, socket.c_str(), sizeof address.sun_path - 1);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
      monitorFd_ = fd;
      break;
    }
    ::close(fd);
    if (::waitpid(pid_, nullptr, WNOHANG) == pid_) {
      pid_ = -1;
      throw std::runtime_error("qemu-system-arm ended at start: " + readFile(log));
    }
    std::this_thread::sleep_for(20ms);
  }
  if (monitorFd_ < 0) throw std::runtime_error("QEMU's monitor did not come up: " + readFile(log));
  monitor("");  // its greeting and first prompt

  if (options.serialFile.empty()) {
    std::smatch found;
    const std::string said = readFile(log);
    if (!std::regex_search(said, found, std::regex("redirected to (/dev/pts/[0-9]+)"))) {
      throw std::runtime_error("QEMU named no pty: " + said);
    }
    pty_ = found[1];
    ptyFd_ = ::open(pty_.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (ptyFd_ < 0) throw std::runtime_error("cannot open " + pty_);
    termios raw{};
    ::tcgetattr(ptyFd_, &raw);
    ::cfmakeraw(&raw);
    ::tcsetattr(ptyFd_, TCSANOW, &raw);
  }
}

QemuBoard::~QemuBoard() {
  if (pid_ > 0) {
    if (monitorFd_ >= 0 && ::write(monitorFd_, "quit\n", 5) != 5) ::kill(pid_, SIGTERM);
    const auto deadline = Clock::now() + 5s;
    while (::waitpid(pid_, nullptr, WNOHANG) == 0) {
      if (Clock::now() > deadline) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
        break;
      }
      std::this_thread::sleep_for(10ms);
    }
  }
  for (int fd : {ptyFd_, monitorFd_}) {
    if (fd >= 0) ::close(fd);
  }
  std::error_code ignored;
  fs::remove_all(dir_, ignored);
}

std::string QemuBoard::monitor(const std::string& command) {
  if (!command.empty()) writeAll(monitorFd_, command + "\n");
  std::string said;
  const auto deadline = Clock::now() + 10s;
  while (said.find("(qemu) ") == std::string::npos) {
    if (Clock::now() > deadline) throw std::runtime_error("QEMU's monitor is silent: " + said);
    said += readSome(monitorFd_, 100ms);
  }
  return said;
}

bool QemuBoard::awaitLine(const std::string& expected, std::chrono::milliseconds limit) {
  std::string line;
  const auto deadline = Clock::now() + limit;
  while (Clock::now() < deadline) {
    pollfd waitFor{ptyFd_, POLLIN, 0};
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (::poll(&waitFor, 1, static_cast<int>(std::max<long>(left.count(), 0))) <= 0) continue;
    char c;
    if (::read(ptyFd_, &c, 1) != 1) continue;
    line += c;
    if (c != '\n') continue;
    if (line == expected) return true;
    line.clear();
  }
  return false;
}

void QemuBoard::stop() { monitor("stop"); }

void QemuBoard::saveMemory(std::uint32_t addr, std::uint32_t size, const fs::path& file) {
  // As the CPU sees memory: the micro:bit's flash is not in QEMU's system address space.
  monitor("memsave " + hex(addr) + " " + hex(size) + " \"" + file.string() + "\"");
}

}  // namespace pyrelle::loader_test
