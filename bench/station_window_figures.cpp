// The station window (pyrelle-station on the offscreen platform, a child process) against the
// command-line station, with simulated boards plugged into their port folders by this process.
//
//   pyrelle_bench_station_window_figures versus [BOARDS] [RECORDS] [ROUNDS]
//   pyrelle_bench_station_window_figures idle [PORTS] [SECONDS]
//
// Versus: BOARDS boards answering at once are plugged in together; the time from just before
// the first link is made to the end of the last board's upload as its device saw it, with the
// window and with pyrelle-upload --station, taking turns in one run; the window's median over
// the command line's.
// Idle: the window's CPU time (from /proc) over SECONDS with PORTS tiles, two ways at once:
// boards done and waiting for unplug, and ports where nothing answers (tried every second, so
// each tile changes every second).

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "bench_support.h"
#include "devicesim/device_simulator.h"
#include "station_process.h"

namespace pyrelle::bench {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr double kMaxWindowOverCommandLine = 1.10;
constexpr double kMaxIdleDoneShare = 0.002;
constexpr double kMaxIdleTryingShare = 0.01;

enum class Station { CommandLine, Window };

// The station of kind `kind` watching COM* in `work`/ports, flashing `image`.
std::unique_ptr<StationProcess> startStation(Station kind, const std::filesystem::path& work,
                                             const std::filesystem::path& image) {
  const auto ports = work / "ports";
  if (kind == Station::CommandLine) {
    return std::make_unique<StationProcess>(
        PYRELLE_UPLOAD_PROGRAM,
        std::vector<std::string>{"--station", "--no-progress", "--port", "COM*", image.string()},
        ports);
  }
  // Settings and runtime files of its own; drawn on the offscreen platform.
  std::filesystem::create_directories(work / "config");
  std::filesystem::create_directories(work / "runtime");
  std::filesystem::permissions(work / "runtime", std::filesystem::perms::owner_all);
  return std::make_unique<StationProcess>(
      PYRELLE_STATION_PROGRAM, std::vector<std::string>{"--port", "COM*", image.string()}, ports,
      std::vector<std::string>{"QT_QPA_PLATFORM=offscreen",
                               "XDG_CONFIG_HOME=" + (work / "config").string(),
                               "XDG_RUNTIME_DIR=" + (work / "runtime").string()});
}

sim::DeviceBehaviour instantBoard() {
  sim::DeviceBehaviour behaviour;
  behaviour.instant = true;
  return behaviour;
}

// Seconds from the boards being plugged in to the last one flashed.
double flashTogether(Station kind, int boards, const std::filesystem::path& image) {
  TempDir work;
  std::filesystem::create_directory(work.path() / "ports");
  auto station = startStation(kind, work.path(), image);
  std::this_thread::sleep_for(kind == Station::Window ? 2s : 500ms);  // watching

  std::vector<std::unique_ptr<sim::DeviceSimulator>> devices;
  for (int com = 1; com <= boards; ++com) {
    devices.push_back(std::make_unique<sim::DeviceSimulator>(instantBoard()));
    devices.back()->start();
  }
  const Clock::time_point plugged = Clock::now();
  for (int com = 1; com <= boards; ++com) {
    devices[static_cast<std::size_t>(com - 1)]->linkAs((work.path() / "ports").string(), com);
  }
  Clock::time_point last = plugged;
  for (const auto& device : devices) {
    if (!device->waitForUploads(1, 120s)) throw std::runtime_error("a board was not flashed");
    const sim::UploadReport upload = device->uploads().at(0);
    if (upload.outcome != sim::UploadOutcome::Success) {
      throw std::runtime_error("a board's upload failed");
    }
    last = std::max(last, upload.ended);
  }
  station->stop();
  return std::chrono::duration<double>(last - plugged).count();
}

int versus(int boards, std::size_t recordCount, int rounds) {
  TempDir temp;
  RecordList records;
  const auto image = temp.path() / "versus.s19";
  writeAndScanImage(image, recordCount, records);
  const std::string load = loadAverage();
  std::vector<double> window;
  std::vector<double> commandLine;
  for (int round = 0; round < rounds; ++round) {
    // Taking turns, first one then the other, so that a change of load meets both.
    const bool windowFirst = round % 2 == 1;
    for (const Station kind : {windowFirst ? Station::Window : Station::CommandLine,
                               windowFirst ? Station::CommandLine : Station::Window}) {
      const double seconds = flashTogether(kind, boards, image);
      (kind == Station::Window ? window : commandLine).push_back(seconds);
    }
  }
  const double ratio = quantile(window, 0.5) / quantile(commandLine, 0.5);
  printResult(format("station window: %d instant boards plugged together, %zu records: "
                     "window / command line, median of %d",
                     boards, records.size(), rounds),
              format("%.3f (window %.2f s, command line %.2f s; load %s)", ratio,
                     quantile(window, 0.5), quantile(commandLine, 0.5), load.c_str()),
              format("<= %.2f", kMaxWindowOverCommandLine), ratio <= kMaxWindowOverCommandLine);
  return 0;
}

int idle(int portCount, int seconds) {
  TempDir temp;
  RecordList records;
  const auto image = temp.path() / "idle.s19";
  writeAndScanImage(image, 20, records);
  sim::DeviceBehaviour silent = instantBoard();
  silent.programMode = sim::ProgramMode::Silent;

  struct Case {
    const char* name;
    sim::DeviceBehaviour board;
    double limit;
    std::filesystem::path work;
    std::vector<std::unique_ptr<sim::DeviceSimulator>> devices;
    std::unique_ptr<StationProcess> station;
    double cpuBefore = 0;
  };
  Case cases[2] = {
      {"boards done, waiting for unplug", instantBoard(), kMaxIdleDoneShare, temp.path() / "done",
       {}, {}, 0},
      {"nothing answering, each tile changing every second", silent, kMaxIdleTryingShare,
       temp.path() / "silent", {}, {}, 0}};
  for (Case& c : cases) {
    std::filesystem::create_directories(c.work / "ports");
    for (int com = 1; com <= portCount; ++com) {
      c.devices.push_back(std::make_unique<sim::DeviceSimulator>(c.board));
      c.devices.back()->start();
      c.devices.back()->linkAs((c.work / "ports").string(), com);
    }
    c.station = startStation(Station::Window, c.work, image);
  }
  for (const auto& device : cases[0].devices) {
    if (!device->waitForUploads(1, 30s)) throw std::runtime_error("a board was not flashed");
  }
  // Settled: the window drawn, the boards' results in, every silent port tried.
  std::this_thread::sleep_for(8s);
  const std::string load = loadAverage();
  for (Case& c : cases) c.cpuBefore = c.station->cpuSeconds();
  std::this_thread::sleep_for(std::chrono::seconds(seconds));
  for (Case& c : cases) {
    const double share = (c.station->cpuSeconds() - c.cpuBefore) / seconds;
    printResult(format("station window: CPU idle for %d s, %d tiles, %s", seconds, portCount,
                       c.name),
                format("%.3f %% of a core (load %s)", share * 100.0, load.c_str()),
                format("< %.1f %%", c.limit * 100.0), share < c.limit);
  }
  return 0;
}

}  // namespace
}  // namespace pyrelle::bench

int main(int argc, char** argv) {
  const auto number = [&](int index, long fallback) {
    return argc > index ? std::strtol(argv[index], nullptr, 10) : fallback;
  };
  try {
    if (argc >= 2 && std::strcmp(argv[1], "versus") == 0) {
      return pyrelle::bench::versus(static_cast<int>(number(2, 16)),
                                    static_cast<std::size_t>(number(3, 2000)),
                                    static_cast<int>(number(4, 3)));
    }
    if (argc >= 2 && std::strcmp(argv[1], "idle") == 0) {
      return pyrelle::bench::idle(static_cast<int>(number(2, 16)), static_cast<int>(number(3, 30)));
    }
    std::fprintf(stderr, "usage: %s versus [BOARDS] [RECORDS] [ROUNDS] | idle [PORTS] [SECONDS]\n",
                 argv[0]);
    return 2;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "pyrelle_bench_station_window_figures: %s\n", error.what());
    return 1;
  }
}
