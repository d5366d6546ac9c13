/*
 * Starts a program with posix_spawn, collects its output through pipes and reaps it, all against a
 * deadline. The constructor sets up descriptors, arguments and environment; finish() then reads
 * both pipes until they close and waits for the exit. The destructor kills and reaps the child
 * unless finish() has already done so, which reaped_ records. The reading helpers also serve
 * drainPty, which does the same for a pty without a child.
 */
#include "child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>
#include <thread>

extern char** environ;

namespace pyrelle::test {
namespace {

using Clock = std::chrono::steady_clock;

// Clamped at 0 because poll takes a negative timeout as waiting without end.
int remainingMs(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  return left.count() < 0 ? 0 : static_cast<int>(left.count());
}

// Reads what is there; false at end of file (or EIO, a pty whose slave is gone).
bool readSome(int fd, std::string& into) {
  char buffer[4096];
  const ssize_t n = ::read(fd, buffer, sizeof buffer);
  if (n > 0) {
    into.append(buffer, static_cast<std::size_t>(n));
    return true;
  }
  // An interrupted or empty read leaves the stream open; n == 0 is end of file and gives false.
  return n < 0 && (errno == EINTR || errno == EAGAIN);
}

}  // namespace

ChildProcess::ChildProcess(const ChildSpec& spec) {
  int outPipe[2] = {-1, -1};
  int errPipe[2] = {-1, -1};
  // Close-on-exec keeps the pipe's own descriptors out of the child; the copies made by dup2 below
  // lose that flag and stay open.
  if (spec.stdoutFd < 0 && ::pipe2(outPipe, O_CLOEXEC) != 0) {
    throw std::system_error(errno, std::generic_category(), "pipe2");
  }
  if (spec.stderrFd < 0 && ::pipe2(errPipe, O_CLOEXEC) != 0) {
    throw std::system_error(errno, std::generic_category(), "pipe2");
  }

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (spec.stdinFd < 0) {
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  } else {
    posix_spawn_file_actions_adddup2(&actions, spec.stdinFd, STDIN_FILENO);
  }
  posix_spawn_file_actions_adddup2(&actions, spec.stdoutFd < 0 ? outPipe[1] : spec.stdoutFd,
                                   STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, spec.stderrFd < 0 ? errPipe[1] : spec.stderrFd,
                                   STDERR_FILENO);

  std::vector<std::string> environment;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string text = *entry;
    bool replaced = false;
    for (const auto& [name, value] : spec.env) {
      // The "=" makes the whole name match: PATH replaces "PATH=/bin" but not "PATHS=x".
      if (text.rfind(name + "=", 0) == 0) replaced = true;
    }
    if (!replaced) environment.push_back(text);
  }
  for (const auto& [name, value] : spec.env) environment.push_back(name + "=" + value);

  std::vector<char*> argv{const_cast<char*>(spec.program.c_str())};
  for (const std::string& arg : spec.args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  std::vector<char*> envp;
  // These pointers reach into the strings of environment, which must not change until the spawn.
  for (std::string& entry : environment) envp.push_back(entry.data());
  envp.push_back(nullptr);

  const int status =
      ::posix_spawn(&pid_, spec.program.c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  // While the parent held a write end, its read end would never report end of file and finish()
  // would read until the deadline.
  for (int fd : {outPipe[1], errPipe[1]}) {
    if (fd >= 0) ::close(fd);
  }
  outFd_ = outPipe[0];
  errFd_ = errPipe[0];
  if (status != 0) {
    for (int fd : {outFd_, errFd_}) {
      if (fd >= 0) ::close(fd);
    }
    // posix_spawn returns its error instead of setting errno.
    throw std::system_error(status, std::generic_category(), "posix_spawn " + spec.program);
  }
}

ChildProcess::~ChildProcess() {
  if (!reaped_ && pid_ > 0) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  for (int fd : {outFd_, errFd_}) {
    if (fd >= 0) ::close(fd);
  }
}

ChildResult ChildProcess::finish(std::chrono::milliseconds limit) {
  ChildResult result;
  const Clock::time_point deadline = Clock::now() + limit;
  bool outOpen = outFd_ >= 0;
  bool errOpen = errFd_ >= 0;
  while ((outOpen || errOpen) && Clock::now() < deadline) {
    // poll skips a negative descriptor and leaves its revents 0, so a closed stream no longer
    // wakes the loop.
    pollfd fds[2] = {{outOpen ? outFd_ : -1, POLLIN, 0}, {errOpen ? errFd_ : -1, POLLIN, 0}};
    if (::poll(fds, 2, remainingMs(deadline)) < 0 && errno != EINTR) break;
    if (outOpen && fds[0].revents != 0) outOpen = readSome(outFd_, result.out);
    if (errOpen && fds[1].revents != 0) errOpen = readSome(errFd_, result.err);
  }
  int status = 0;
  for (;;) {
    // Asked before the deadline is checked, so a child that has already exited counts as finished
    // even when the time is used up.
    const pid_t done = ::waitpid(pid_, &status, WNOHANG);
    if (done == pid_) break;
    if (Clock::now() >= deadline) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, &status, 0);
      reaped_ = true;
      return result;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  reaped_ = true;
  result.finished = true;
  // A child ended by SIGKILL (9) yields 137.
  result.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return result;
}

std::string drainPty(int masterFd, std::chrono::milliseconds limit) {
  std::string text;
  const Clock::time_point deadline = Clock::now() + limit;
  while (Clock::now() < deadline) {
    pollfd fd{masterFd, POLLIN, 0};
    if (::poll(&fd, 1, remainingMs(deadline)) < 0 && errno != EINTR) break;
    if (fd.revents != 0 && !readSome(masterFd, text)) break;
  }
  return text;
}

}  // namespace pyrelle::test
