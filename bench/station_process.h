#pragma once
// A station run as a child process for the benchmarks: pyrelle-upload --station or the station
// window, on a port folder of the benchmark's own, its output thrown away.

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

namespace pyrelle::bench {

class StationProcess {
 public:
  // Runs `program` with `args`, PYRELLE_PORT_DIR set to `portDir` and `environment`
  // ("NAME=value") added to this process's own. Throws std::runtime_error.
  StationProcess(const std::string& program, std::vector<std::string> args,
                 const std::filesystem::path& portDir, std::vector<std::string> environment = {});
  // Stops it (SIGINT) when it still runs.
  ~StationProcess();
  StationProcess(const StationProcess&) = delete;
  StationProcess& operator=(const StationProcess&) = delete;

  // CPU seconds used so far (user and system), from /proc.
  double cpuSeconds() const;
  // The exit status once it ended by itself (128 + the signal that ended it).
  int wait();
  // SIGINT, then waits.
  void stop();

 private:
  pid_t pid_ = -1;
};

// The one-minute load average, printed with figures that move with it.
std::string loadAverage();

}  // namespace pyrelle::bench
