#pragma once
// Test helpers for the serial layer: a pseudo-terminal whose master side plays the device, a
// temporary folder, and a look at the process's own descriptors and threads.

#include <termios.h>

#include <chrono>
#include <cstddef>
#include <set>
#include <string>
#include <string_view>

#include "comm/comm_settings.h"

namespace pyrelle::test {

using std::chrono::milliseconds;

// The slave side is the port under test (portPath()); the test keeps one slave descriptor of
// its own so that the master never sees the port closed, and uses it to look at the slave's
// termios. Every wait is bounded.
class PtyDevice {
 public:
  PtyDevice();
  ~PtyDevice();
  PtyDevice(const PtyDevice&) = delete;
  PtyDevice& operator=(const PtyDevice&) = delete;

  const std::string& portPath() const { return path_; }
  int slave() const { return slave_; }
  int master() const { return master_; }

  // The device sends: writes every byte to the master (fails the test after 5 s).
  void send(std::string_view bytes);
  // Up to `count` bytes sent by the port, waiting at most `limit` in all.
  std::string receive(std::size_t count, milliseconds limit);
  // Everything the port sends until nothing arrives for `quiet` (at most 10 s in all).
  std::string drain(milliseconds quiet);
  // The device goes away: closes the master side.
  void hangUp();

  termios slaveSettings() const;

 private:
  int master_ = -1;
  int slave_ = -1;
  std::string path_;
};

// A temporary folder, removed with its content.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  // path()/name as a symbolic link to target.
  void link(const std::string& name, const std::string& target) const;

 private:
  std::string path_;
};

// Sets an environment variable for the life of the object (unset: nullptr).
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value);
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string name_;
  std::string old_;
  bool hadOld_ = false;
};

// A serial-port record (type 1, port `port`, 9600 baud) opening `devicePath` when not empty.
CommSettings serialSettings(const std::string& devicePath, int port = 1);

// Descriptor numbers open in this process.
std::set<int> openDescriptors();
// What each descriptor refers to, as /proc shows it.
std::string descriptorTarget(int fd);
// Threads of this process running a serial driver's loops ("comm-receive", "comm-transmit").
std::size_t driverThreadCount();
// CPU time used by the whole process so far.
std::chrono::nanoseconds processCpuTime();

}  // namespace pyrelle::test
