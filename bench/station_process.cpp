/*
 * Spawns a program with its standard streams on /dev/null and keeps its pid as the only state. CPU
 * time is read from /proc while that pid is held, so it must be sampled before the child is
 * reaped. Reaping clears the pid, which tells the destructor that nothing is left to stop.
 */
#include "station_process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

extern char** environ;

namespace pyrelle::bench {

StationProcess::StationProcess(const std::string& program, std::vector<std::string> args,
                               const std::filesystem::path& portDir,
                               std::vector<std::string> environment) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  for (int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
    posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY, 0);
  }
  args.insert(args.begin(), program);
  std::vector<char*> argv;
  // These pointers reach into the strings of args, so args must not change from here until the
  // spawn.
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  environment.push_back("PYRELLE_PORT_DIR=" + portDir.string());
  const auto overridden = [&](const char* entry) {
    for (const std::string& own : environment) {
      const std::size_t name = own.find('=');
      // Comparing through the '=' matches whole names: "PATH=" drops an inherited "PATH=/bin" but
      // keeps "PATHEXT=x".
      if (std::strncmp(entry, own.c_str(), name + 1) == 0) return true;
    }
    return false;
  };
  for (char** entry = environ; *entry != nullptr; ++entry) {
    if (!overridden(*entry)) environment.emplace_back(*entry);
  }
  std::vector<char*> envp;
  for (std::string& entry : environment) envp.push_back(entry.data());
  envp.push_back(nullptr);
  const int spawned = ::posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) throw std::runtime_error("cannot start " + program);
}

StationProcess::~StationProcess() {
  if (pid_ > 0) stop();
}

double StationProcess::cpuSeconds() const {
  std::ifstream stat("/proc/" + std::to_string(pid_) + "/stat");
  std::string text;
  std::getline(stat, text);
  // The command name may itself hold spaces or parentheses, so counting starts after the last ')',
  // at field 3; skipping 3 to 13 leaves 14 and 15, user and system ticks.
  std::istringstream fields(text.substr(text.rfind(')') + 2));
  std::string skipped;
  for (int field = 3; field < 14; ++field) fields >> skipped;
  double user = 0;
  double system = 0;
  fields >> user >> system;
  return (user + system) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

int StationProcess::wait() {
  int status = 0;
  ::waitpid(pid_, &status, 0);
  // Keeps the destructor from signalling a pid the system may have reused.
  pid_ = -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

void StationProcess::stop() {
  ::kill(pid_, SIGINT);
  wait();
}

std::string loadAverage() {
  std::ifstream file("/proc/loadavg");
  std::string load;
  file >> load;
  return load.empty() ? "unknown" : load;
}

}  // namespace pyrelle::bench
