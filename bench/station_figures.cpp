// The station (pyrelle-upload --station as a child process) against simulated boards plugged
// into its port folder by this process.
//
//   pyrelle_bench_station_figures plugin [PLUG-INS]          from a port appearing to "~pgm!"
//   pyrelle_bench_station_figures together [BOARDS] [RECORDS]  boards plugged in at once, 9600 baud
//   pyrelle_bench_station_figures idle [PORTS] [SECONDS]      the station's CPU with nothing to do
//
// Plug-in: a board (answering at once) is linked as COM1; the time from just before the link is
// made to the device reading the whole "~pgm!", then the board is flashed and unplugged; median
// and worst over the plug-ins.
// Together: BOARDS paced boards (9600 baud) linked one right after the other; each board's
// upload time as the device saw it (from "~pgm!" read to the success report) over its line time
// (every byte after "~pgm!", both ways, at 10 bits per byte over 9600 baud); the worst board.
// Idle: the station's CPU time (from /proc) over SECONDS with PORTS ports watched, two ways at
// once: boards done and waiting for unplug, and ports where nothing answers (tried every second).

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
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

constexpr double kMaxPlugInSeconds = 0.5;
constexpr double kMaxUploadOverLine = 1.05;
constexpr double kMaxIdleCpuShare = 0.002;

// pyrelle-upload --station on the port folder `portDir`, its output thrown away.
class Station : public StationProcess {
 public:
  Station(const std::filesystem::path& portDir, std::vector<std::string> args)
      : StationProcess(PYRELLE_UPLOAD_PROGRAM, withStation(std::move(args)), portDir) {}

 private:
  static std::vector<std::string> withStation(std::vector<std::string> args) {
    args.insert(args.begin(), "--station");
    return args;
  }
};

std::unique_ptr<sim::DeviceSimulator> plug(const std::filesystem::path& portDir, int com,
                                           sim::DeviceBehaviour behaviour) {
  auto device = std::make_unique<sim::DeviceSimulator>(std::move(behaviour));
  device->start();
  device->linkAs(portDir.string(), com);
  return device;
}

sim::DeviceBehaviour instantBoard() {
  sim::DeviceBehaviour behaviour;
  behaviour.instant = true;
  return behaviour;
}

int plugIn(int plugIns) {
  TempDir temp;
  const auto ports = temp.path() / "ports";
  std::filesystem::create_directory(ports);
  RecordList records;
  const auto image = temp.path() / "plugin.s19";
  writeAndScanImage(image, 20, records);
  Station station(ports, {"--port", "COM*", image.string()});
  std::this_thread::sleep_for(500ms);  // watching

  const std::string load = loadAverage();
  std::vector<double> seconds;
  for (int i = 0; i < plugIns; ++i) {
    auto device = std::make_unique<sim::DeviceSimulator>(instantBoard());
    device->start();
    const Clock::time_point plugged = Clock::now();
    device->linkAs(ports.string(), 1);
    if (!device->waitForUploads(1, 10s)) throw std::runtime_error("a plugged board was missed");
    seconds.push_back(std::chrono::duration<double>(device->uploads().at(0).requested - plugged).count());
    device.reset();  // unplugged
    std::this_thread::sleep_for(50ms);
  }
  const double median = quantile(seconds, 0.5);
  const double worst = quantile(seconds, 1.0);
  printResult(format("station: plug-in to program-mode request, %d plug-ins", plugIns),
              format("median %.1f ms, worst %.1f ms (load %s)", median * 1e3, worst * 1e3,
                     load.c_str()),
              format("<= %.1f s", kMaxPlugInSeconds), worst <= kMaxPlugInSeconds);
  return 0;
}

int together(int boards, std::size_t recordCount) {
  TempDir temp;
  const auto ports = temp.path() / "ports";
  std::filesystem::create_directory(ports);
  RecordList records;
  const auto image = temp.path() / "together.s19";
  writeAndScanImage(image, recordCount, records);
  Station station(ports, {"--port", "COM*", "--max-boards", std::to_string(boards), image.string()});
  std::this_thread::sleep_for(500ms);

  const std::string load = loadAverage();
  std::vector<std::unique_ptr<sim::DeviceSimulator>> devices;
  for (int com = 1; com <= boards; ++com) devices.push_back(plug(ports, com, sim::DeviceBehaviour{}));
  if (station.wait() != 0) throw std::runtime_error("a board was not flashed");
  std::vector<double> ratios;
  for (const auto& device : devices) {
    if (!device->waitForUploads(1, 5s)) throw std::runtime_error("a board missed its upload");
    const sim::DeviceObservation seen = device->observation();
    const sim::UploadReport& upload = seen.uploads.at(0);
    const double uploadSeconds = std::chrono::duration<double>(upload.ended - upload.requested).count();
    // "~pgm!" was read before the upload's time starts.
    const double lineSeconds =
        static_cast<double>(seen.received.size() - 5 + seen.sent.size()) * 10.0 / 9600.0;
    ratios.push_back(uploadSeconds / lineSeconds);
  }
  const double worst = quantile(ratios, 1.0);
  printResult(format("station: %d boards plugged together, %zu records at 9600 baud: upload / "
                     "line time", boards, records.size()),
              format("worst %.4f, median %.4f (load %s)", worst, quantile(ratios, 0.5),
                     load.c_str()),
              format("<= %.2f", kMaxUploadOverLine), worst <= kMaxUploadOverLine);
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
    std::filesystem::path ports;
    std::vector<std::unique_ptr<sim::DeviceSimulator>> devices;
    std::unique_ptr<Station> station;
    double cpuBefore = 0;
  };
  Case cases[2] = {{"boards done, waiting for unplug", instantBoard(), temp.path() / "done", {}, {}, 0},
                   {"nothing answering, tried every second", silent, temp.path() / "silent", {}, {}, 0}};
  for (Case& c : cases) {
    std::filesystem::create_directory(c.ports);
    for (int com = 1; com <= portCount; ++com) c.devices.push_back(plug(c.ports, com, c.board));
    c.station = std::make_unique<Station>(c.ports, std::vector<std::string>{"--port", "COM*", image.string()});
  }
  // Every done board flashed, every silent port tried once: the station settles.
  for (const auto& device : cases[0].devices) {
    if (!device->waitForUploads(1, 20s)) throw std::runtime_error("a board was not flashed");
  }
  std::this_thread::sleep_for(6s);
  const std::string load = loadAverage();
  for (Case& c : cases) c.cpuBefore = c.station->cpuSeconds();
  std::this_thread::sleep_for(std::chrono::seconds(seconds));
  for (Case& c : cases) {
    const double share = (c.station->cpuSeconds() - c.cpuBefore) / seconds;
    printResult(format("station: CPU idle for %d s, %d ports watched, %s", seconds, portCount, c.name),
                format("%.3f %% of a core (load %s)", share * 100.0, load.c_str()),
                format("< %.1f %%", kMaxIdleCpuShare * 100.0), share < kMaxIdleCpuShare);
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
    if (argc >= 2 && std::strcmp(argv[1], "plugin") == 0) {
      return pyrelle::bench::plugIn(static_cast<int>(number(2, 50)));
    }
    if (argc >= 2 && std::strcmp(argv[1], "together") == 0) {
      return pyrelle::bench::together(static_cast<int>(number(2, 16)),
                                      static_cast<std::size_t>(number(3, 300)));
    }
    if (argc >= 2 && std::strcmp(argv[1], "idle") == 0) {
      return pyrelle::bench::idle(static_cast<int>(number(2, 16)), static_cast<int>(number(3, 60)));
    }
    std::fprintf(stderr,
                 "usage: %s plugin [PLUG-INS] | together [BOARDS] [RECORDS] | idle [PORTS] "
                 "[SECONDS]\n",
                 argv[0]);
    return 2;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "pyrelle_bench_station_figures: %s\n", error.what());
    return 1;
  }
}
