#pragma once
// A loader running in qemu-system-arm for the end-to-end tests and benchmarks: QEMU started
// with its UART on a pseudo-terminal, which is held open the whole time (QEMU drops UART
// output while nothing has the pty open and notices a new client only once a second), and its
// monitor on a Unix socket to halt the CPU and save memory, as at a power cut.
//
// Thread rules: one thread at a time.

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>

namespace pyrelle::loader_test {

// Why the loaders cannot run in QEMU here (no qemu-system-arm, no firmware); empty when they can.
std::string qemuUnavailable();

// The firmware build's products.
std::filesystem::path loaderElf(const std::string& board);
std::filesystem::path helloElf(const std::string& board);
std::filesystem::path helloImage(const std::string& board);

struct QemuOptions {
  std::string machine;  // "lm3s6965evb", "microbit"
  // The loader's ELF, or a raw image of the whole flash from address 0 (a saved one: the
  // loader, the image and its mark as they were).
  std::filesystem::path kernel;
  std::filesystem::path serialFile;  // UART output to this file instead of a pty
};

class QemuBoard {
 public:
  // Starts QEMU (throws std::runtime_error when it does not come up within 10 s).
  explicit QemuBoard(const QemuOptions& options);
  ~QemuBoard();  // quits QEMU, waits for it, closes everything
  QemuBoard(const QemuBoard&) = delete;
  QemuBoard& operator=(const QemuBoard&) = delete;

  const std::string& pty() const { return pty_; }
  pid_t pid() const { return pid_; }

  // Reads the held pty line by line until a line equals `line` (true) or `limit` passes.
  bool awaitLine(const std::string& line, std::chrono::milliseconds limit);

  // Halts the CPU (the power goes; memory stays as it is).
  void stop();
  // Writes `size` bytes of memory from `addr` to `file`.
  void saveMemory(std::uint32_t addr, std::uint32_t size, const std::filesystem::path& file);

 private:
  std::string monitor(const std::string& command);

  std::filesystem::path dir_;
  pid_t pid_ = -1;
  int outputFd_ = -1;
  int ptyFd_ = -1;
  int monitorFd_ = -1;
  std::string pty_;
};

}  // namespace pyrelle::loader_test
