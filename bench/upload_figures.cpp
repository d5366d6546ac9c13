// Whole uploads against the simulated device on a pseudo-terminal.
//
//   pyrelle_bench_upload_figures roundtrip [RECORDS] [RUNS]   device answering at once
//   pyrelle_bench_upload_figures linerate [RECORDS]           device keeping to 9600 baud
//   pyrelle_bench_upload_figures ports [PORTS] [PACED] [INSTANT]  many devices at once
//   pyrelle_bench_upload_figures wine EXE [PACED] [INSTANT]    pyrelle-upload.exe under Wine
//
// Round trip: the upload worker with a sink that keeps nothing, in this process; the host's
// turnaround per record is timed by the device: from writing the last byte of READY_TX to
// reading the first byte of the next record.
// Line rate: pyrelle-upload as a child process (its CPU time from wait4), the device in this
// process; the ideal line time is every byte that crossed the line, both ways, at 10 bits per
// byte over 9600 baud.
// Ports: pyrelle-upload as a child process to PORTS devices at once against one device alone,
// paced (PACED records) and instant (INSTANT records): wall time, CPU per port, records/s.
// Wine: the x86_64 pyrelle-upload.exe under Wine's 64-bit loader ($WINE, in the prepared
// $WINEPREFIX whose wineserver runs), the device linked as the prefix's COM1: paced as line
// rate, instant as records/s. The CPU is the Wine process's and the wineserver's together.
// The targets judge the upload itself, the time the program reports for the port in its
// JSON report (port opened to upload ended), since starting a Windows process under Wine
// costs a few tenths of a second that a Windows user does not see; the whole process's time
// is shown beside it.

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "bench_support.h"
#include "devicesim/device_simulator.h"

extern char** environ;

namespace pyrelle::bench {
namespace {

using namespace std::chrono_literals;

constexpr int kComNumber = 1;

constexpr double kMaxMedianTurnaroundUs = 100;
constexpr double kMaxP99TurnaroundUs = 1000;
constexpr double kMinRecordsPerSecond = 5000;
constexpr double kMaxWallOverLine = 1.02;
constexpr double kMaxCpuShare = 0.02;

// Each turnaround in microseconds, appended to `us`.
void appendTurnaroundsUs(const std::vector<sim::Turnaround>& turnarounds, std::vector<double>& us) {
  for (const sim::Turnaround& t : turnarounds) {
    us.push_back(std::chrono::duration<double, std::micro>(t.recordStarted - t.readySent).count());
  }
}

int roundTrip(std::size_t recordCount, int runs) {
  TempDir temp;
  RecordList records;
  const auto imagePath = temp.path() / "roundtrip.s19";
  const ScanTotals totals = writeAndScanImage(imagePath, recordCount, records);

  const auto device = startInstantDevice(temp.path(), kComNumber);

  std::vector<double> rates;
  std::vector<double> turnaroundsUs;
  std::size_t longestLog = 0;
  for (int run = 0; run < runs; ++run) {
    device->clearObservation();
    const HeadlessRun result = uploadHeadless(imagePath.string(), records, totals, kComNumber);
    if (!result.success || !device->waitForUploads(1, 5s)) {
      throw std::runtime_error("the round-trip upload failed");
    }
    rates.push_back(static_cast<double>(records.size()) / result.seconds);
    longestLog = std::max(longestLog, result.longestLog);
    appendTurnaroundsUs(device->turnarounds(), turnaroundsUs);
  }
  device->stop();

  const double rate = quantile(rates, 0.5);
  const double median = quantile(turnaroundsUs, 0.5);
  const double p99 = quantile(turnaroundsUs, 0.99);
  const std::string name = format("round trip, %zu records", records.size());
  printResult(name + ": throughput",
              format("%.0f records/s (median of %d uploads)", rate, runs),
              format(">= %.0f records/s", kMinRecordsPerSecond), rate >= kMinRecordsPerSecond);
  printResult(name + ": host turnaround median",
              format("%.0f us (%zu turnarounds)", median, turnaroundsUs.size()),
              format("<= %.0f us", kMaxMedianTurnaroundUs), median <= kMaxMedianTurnaroundUs);
  printResult(name + ": host turnaround p99", format("%.0f us", p99),
              format("<= %.0f us", kMaxP99TurnaroundUs), p99 <= kMaxP99TurnaroundUs);
  std::fprintf(stderr, "round trip: longest log text handed to the sink: %zu bytes\n", longestLog);
  return 0;
}

struct ChildRun {
  double wallSeconds = 0;
  double cpuSeconds = 0;
  int status = 0;
};

// Runs the uploader to COM<first> .. COM<first + ports - 1>. `command` is the program and
// any arguments that come before the uploader's own (a loader and the program it loads).
ChildRun runUploader(std::vector<std::string> command, const std::string& imagePath,
                     int ports = 1, int first = kComNumber) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  const std::string program = command.front();
  std::vector<std::string> args = std::move(command);
  for (int port = first; port < first + ports; ++port) {
    args.insert(args.end(), {"--port", "COM" + std::to_string(port)});
  }
  args.push_back(imagePath);
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  const auto start = std::chrono::steady_clock::now();
  pid_t pid = 0;
  const int spawned =
      ::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) throw std::runtime_error("cannot start " + program);
  ChildRun run;
  rusage usage{};
  if (::wait4(pid, &run.status, 0, &usage) != pid) throw std::runtime_error("wait4 failed");
  run.wallSeconds = secondsSince(start);
  const auto seconds = [](const timeval& tv) {
    return static_cast<double>(tv.tv_sec) + static_cast<double>(tv.tv_usec) / 1e6;
  };
  run.cpuSeconds = seconds(usage.ru_utime) + seconds(usage.ru_stime);
  return run;
}

// Wall time against the ideal line time (every byte that crossed the line, both ways, at 10
// bits per byte over 9600 baud) and the uploader's share of a core.
// The time a line-rate row judges: what it is called, its seconds, and how they read.
struct JudgedTime {
  std::string what = "wall";
  double seconds = 0;
  std::string label;  // before the seconds in the figure
  std::string notes;  // after the byte count
  std::string cpuNotes;
};

// The line time is the bytes both ways at 10 bits each.
double lineSecondsOf(const sim::DeviceObservation& seen) {
  return static_cast<double>(seen.received.size() + seen.sent.size()) * 10.0 / 9600.0;
}

void printLineRate(const std::string& name, const ChildRun& run,
                   const sim::DeviceObservation& seen, double maxOverLine,
                   const JudgedTime& judged) {
  const std::size_t lineBytes = seen.received.size() + seen.sent.size();
  const double lineSeconds = lineSecondsOf(seen);
  const double overLine = judged.seconds / lineSeconds;
  const double cpuShare = run.cpuSeconds / run.wallSeconds;
  printResult(name + ": " + judged.what + " / line time",
              format("%.4f (%s%.2f s over %.2f s for %zu bytes%s)", overLine,
                     judged.label.c_str(), judged.seconds, lineSeconds, lineBytes,
                     judged.notes.c_str()),
              format("<= %.2f", maxOverLine), overLine <= maxOverLine);
  printResult(name + ": uploader CPU / wall",
              format("%.2f %% (%.3f s CPU%s)", cpuShare * 100.0, run.cpuSeconds,
                     judged.cpuNotes.c_str()),
              format("<= %.0f %%", kMaxCpuShare * 100.0), cpuShare <= kMaxCpuShare);
}

int lineRate(std::size_t recordCount) {
  TempDir temp;
  RecordList records;
  const auto imagePath = temp.path() / "linerate.s19";
  writeAndScanImage(imagePath, recordCount, records);

  sim::DeviceBehaviour behaviour;  // paced at 9600 baud
  sim::DeviceSimulator device(behaviour);
  device.linkAs(temp.path().string(), kComNumber);
  ::setenv("PYRELLE_PORT_DIR", temp.path().c_str(), 1);
  device.start();
  const ChildRun run = runUploader({PYRELLE_UPLOAD_PROGRAM}, imagePath.string());
  const bool delivered = device.waitForUploads(1, 5s);
  const sim::DeviceObservation seen = device.observation();
  device.stop();
  if (!WIFEXITED(run.status) || WEXITSTATUS(run.status) != 0 || !delivered) {
    throw std::runtime_error("the line-rate upload failed");
  }

  JudgedTime wall;
  wall.seconds = run.wallSeconds;
  printLineRate(format("line rate, %zu records at 9600 baud", records.size()), run, seen,
                kMaxWallOverLine, wall);
  return 0;
}

constexpr double kMaxManyOverOne = 1.05;
constexpr double kMinInstantSpeedUp = 4;

// One run of the uploader to COM1..COM<ports>, each a fresh device of `behaviour`; throws
// unless every device got the whole image.
ChildRun runToDevices(const std::filesystem::path& folder, const std::string& image,
                      const sim::DeviceBehaviour& behaviour, int ports) {
  std::vector<std::unique_ptr<sim::DeviceSimulator>> devices;
  for (int port = 1; port <= ports; ++port) {
    devices.push_back(std::make_unique<sim::DeviceSimulator>(behaviour));
    devices.back()->linkAs(folder.string(), port);
    devices.back()->start();
  }
  const ChildRun run = runUploader({PYRELLE_UPLOAD_PROGRAM}, image, ports, 1);
  for (const auto& device : devices) {
    if (!device->waitForUploads(1, 5s)) throw std::runtime_error("a device missed its upload");
  }
  if (!WIFEXITED(run.status) || WEXITSTATUS(run.status) != 0) {
    throw std::runtime_error("an upload to several ports failed");
  }
  return run;
}

int manyPorts(int ports, std::size_t pacedRecords, std::size_t instantRecords) {
  TempDir temp;
  ::setenv("PYRELLE_PORT_DIR", temp.path().c_str(), 1);
  RecordList records;
  const auto paced = temp.path() / "paced.s19";
  writeAndScanImage(paced, pacedRecords, records);
  const auto instant = temp.path() / "instant.s19";
  writeAndScanImage(instant, instantRecords, records);

  const sim::DeviceBehaviour pacedDevice;  // 9600 baud
  const ChildRun pacedOne = runToDevices(temp.path(), paced.string(), pacedDevice, 1);
  const ChildRun pacedMany = runToDevices(temp.path(), paced.string(), pacedDevice, ports);
  const double ratio = pacedMany.wallSeconds / pacedOne.wallSeconds;
  const double cpuPerPort = pacedMany.cpuSeconds / pacedMany.wallSeconds / ports;
  const std::string name = format("%d paced devices, %zu records at 9600 baud", ports, pacedRecords);
  printResult(name + ": wall / one device's",
              format("%.3f (%.2f s against %.2f s)", ratio, pacedMany.wallSeconds,
                     pacedOne.wallSeconds),
              format("<= %.2f", kMaxManyOverOne), ratio <= kMaxManyOverOne);
  printResult(name + ": uploader CPU per port",
              format("%.2f %% of a core (%.3f s CPU in all)", cpuPerPort * 100.0,
                     pacedMany.cpuSeconds),
              format("< %.0f %%", kMaxCpuShare * 100.0), cpuPerPort < kMaxCpuShare);

  sim::DeviceBehaviour instantDevice;
  instantDevice.instant = true;
  const ChildRun instantOne = runToDevices(temp.path(), instant.string(), instantDevice, 1);
  const ChildRun instantMany = runToDevices(temp.path(), instant.string(), instantDevice, ports);
  const double oneRate = static_cast<double>(instantRecords) / instantOne.wallSeconds;
  const double manyRate = static_cast<double>(instantRecords) * ports / instantMany.wallSeconds;
  printResult(format("%d instant devices, %zu records each: records/s in all", ports,
                     instantRecords),
              format("%.0f records/s, %.1f times one device's %.0f", manyRate,
                     manyRate / oneRate, oneRate),
              format(">= %.0f times one device's", kMinInstantSpeedUp),
              manyRate >= kMinInstantSpeedUp * oneRate);
  return 0;
}

constexpr double kMaxWineWallOverLine = 1.03;
constexpr double kMinWineRecordsPerSecond = 2000;

// CPU seconds used so far by the wineserver of $WINEPREFIX: it does part of every Wine
// process's work (waits, events), so it counts with the uploader.
double wineserverCpuSeconds(const std::string& prefix) {
  const std::string wanted = "WINEPREFIX=" + prefix;
  double total = 0;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
    std::ifstream comm(entry.path() / "comm");
    std::string name;
    if (!std::getline(comm, name) || name != "wineserver") continue;
    std::ifstream environment(entry.path() / "environ");
    bool ours = false;
    for (std::string variable; std::getline(environment, variable, '\0');) {
      ours = ours || variable == wanted;
    }
    if (!ours) continue;
    std::ifstream stat(entry.path() / "stat");
    std::string text;
    std::getline(stat, text);
    // After "(comm) ": state is field 3, utime and stime fields 14 and 15, in clock ticks.
    std::istringstream fields(text.substr(text.rfind(')') + 2));
    std::string skipped;
    for (int field = 3; field < 14; ++field) fields >> skipped;
    double user = 0;
    double system = 0;
    fields >> user >> system;
    total += (user + system) / static_cast<double>(::sysconf(_SC_CLK_TCK));
  }
  return total;
}

// The one-minute load average: Wine's figures depend on what else runs on the machine.
std::string loadAverage() {
  std::ifstream file("/proc/loadavg");
  std::string load;
  file >> load;
  return load.empty() ? "unknown" : load;
}

struct WineRun {
  std::string load;  // before the run
  ChildRun run;
  double uploadSeconds = 0;  // as the program reports it
  sim::DeviceObservation seen;
};

// The "seconds" of the only port in a report of pyrelle-upload.
double reportedSeconds(const std::filesystem::path& report) {
  std::ifstream file(report);
  return nlohmann::json::parse(file).at("ports").at(0).at("seconds").get<double>();
}

// One upload of `image` by the program under Wine to a fresh device of `behaviour`, linked as
// the prefix's COM1.
WineRun uploadUnderWine(const std::string& exe, const std::filesystem::path& folder,
                        const std::string& image, const sim::DeviceBehaviour& behaviour) {
  const std::string wine = std::getenv("WINE");
  const std::string prefix = std::getenv("WINEPREFIX");
  sim::DeviceSimulator device(behaviour);
  device.linkAs(folder.string(), kComNumber);
  const std::filesystem::path com = std::filesystem::path(prefix) / "dosdevices" / "com1";
  std::filesystem::remove(com);
  std::filesystem::create_symlink(folder / "COM1", com);
  const std::filesystem::path report = folder / "report.json";
  std::filesystem::remove(report);
  device.start();
  const std::string load = loadAverage();
  const double serverBefore = wineserverCpuSeconds(prefix);
  WineRun result{load, runUploader({wine, exe, "--report", report.string()}, image), 0, {}};
  result.run.cpuSeconds += wineserverCpuSeconds(prefix) - serverBefore;
  const bool delivered = device.waitForUploads(1, 5s);
  result.seen = device.observation();
  device.stop();
  std::filesystem::remove(com);
  if (!WIFEXITED(result.run.status) || WEXITSTATUS(result.run.status) != 0 || !delivered) {
    throw std::runtime_error("the upload under Wine failed");
  }
  result.uploadSeconds = reportedSeconds(report);
  return result;
}

int wineFigures(const std::string& exe, std::size_t pacedRecords, std::size_t instantRecords) {
  if (std::getenv("WINE") == nullptr || std::getenv("WINEPREFIX") == nullptr) {
    throw std::runtime_error("WINE (the loader) and WINEPREFIX (a prepared prefix) must be set");
  }
  TempDir temp;
  RecordList records;
  const auto paced = temp.path() / "paced.s19";
  writeAndScanImage(paced, pacedRecords, records);
  const auto instant = temp.path() / "instant.s19";
  writeAndScanImage(instant, instantRecords, records);

  const WineRun line = uploadUnderWine(exe, temp.path(), paced.string(), sim::DeviceBehaviour{});
  printLineRate(
      format("Wine: line rate, %zu records at 9600 baud", pacedRecords), line.run, line.seen,
      kMaxWineWallOverLine,
      {.what = "upload",
       .seconds = line.uploadSeconds,
       .label = "the upload ",
       .notes = format("; the whole process, Wine's start and exit included: %.2f s, %.4f; "
                       "load %s",
                       line.run.wallSeconds, line.run.wallSeconds / lineSecondsOf(line.seen),
                       line.load.c_str()),
       .cpuNotes = ", the whole process and the wineserver"});

  sim::DeviceBehaviour instantDevice;
  instantDevice.instant = true;
  const WineRun fast = uploadUnderWine(exe, temp.path(), instant.string(), instantDevice);
  const double rate = static_cast<double>(instantRecords) / fast.uploadSeconds;
  std::vector<double> turnaroundsUs;
  appendTurnaroundsUs(fast.seen.turnarounds, turnaroundsUs);
  printResult(format("Wine: instant device, %zu records: throughput", instantRecords),
              format("%.0f records/s (the upload %.2f s; the whole process, Wine's start and "
                     "exit included: %.2f s, %.0f records/s; host turnaround median %.0f us; "
                     "load %s)",
                     rate, fast.uploadSeconds, fast.run.wallSeconds,
                     static_cast<double>(instantRecords) / fast.run.wallSeconds,
                     quantile(turnaroundsUs, 0.5), fast.load.c_str()),
              format(">= %.0f records/s", kMinWineRecordsPerSecond),
              rate >= kMinWineRecordsPerSecond);
  return 0;
}

}  // namespace
}  // namespace pyrelle::bench

int main(int argc, char** argv) {
  const auto number = [&](int index, long fallback) {
    return argc > index ? std::strtol(argv[index], nullptr, 10) : fallback;
  };
  try {
    if (argc >= 2 && std::strcmp(argv[1], "roundtrip") == 0) {
      return pyrelle::bench::roundTrip(static_cast<std::size_t>(number(2, 10000)),
                                       static_cast<int>(number(3, 3)));
    }
    if (argc >= 2 && std::strcmp(argv[1], "linerate") == 0) {
      return pyrelle::bench::lineRate(static_cast<std::size_t>(number(2, 300)));
    }
    if (argc >= 2 && std::strcmp(argv[1], "ports") == 0) {
      return pyrelle::bench::manyPorts(static_cast<int>(number(2, 16)),
                                       static_cast<std::size_t>(number(3, 300)),
                                       static_cast<std::size_t>(number(4, 5000)));
    }
    if (argc >= 3 && std::strcmp(argv[1], "wine") == 0) {
      return pyrelle::bench::wineFigures(argv[2], static_cast<std::size_t>(number(3, 300)),
                                         static_cast<std::size_t>(number(4, 10000)));
    }
    std::fprintf(stderr,
                 "usage: %s roundtrip [RECORDS] [RUNS] | linerate [RECORDS] | "
                 "ports [PORTS] [PACED] [INSTANT] | wine EXE [PACED] [INSTANT]\n",
                 argv[0]);
    return 2;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "pyrelle_bench_upload_figures: %s\n", error.what());
    return 1;
  }
}
