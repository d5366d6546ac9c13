#pragma once
// Runs a program as a child process with its output captured, for tests. Every wait is bounded.

#include <sys/types.h>

#include <chrono>
#include <string>
#include <utility>
#include <vector>

namespace pyrelle::test {

struct ChildResult {
  bool finished = false;  // false: still running at the deadline, then killed
  int exitStatus = -1;    // exit status; 128 + n when ended by signal n
  std::string out;        // standard output, when captured
  std::string err;        // standard error, when captured
};

struct ChildSpec {
  std::string program;
  std::vector<std::string> args;
  std::vector<std::pair<std::string, std::string>> env;  // added to or replacing ours
  // -1: capture through a pipe; otherwise the descriptor the child gets (e.g. a pty's slave).
  int stdoutFd = -1;
  int stderrFd = -1;
  int stdinFd = -1;  // -1: /dev/null; otherwise the descriptor the child reads
};

class ChildProcess {
 public:
  explicit ChildProcess(const ChildSpec& spec);  // starts it; throws std::system_error
  ~ChildProcess();                               // kills a child that still runs
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  pid_t pid() const { return pid_; }
  // Reads the captured output until the child ends or `limit` passes (then kills it).
  ChildResult finish(std::chrono::milliseconds limit);

 private:
  pid_t pid_ = -1;
  int outFd_ = -1;
  int errFd_ = -1;
  bool reaped_ = false;
};

// Everything a pty's master side yields until its slave is closed everywhere, within `limit`.
std::string drainPty(int masterFd, std::chrono::milliseconds limit);

}  // namespace pyrelle::test
