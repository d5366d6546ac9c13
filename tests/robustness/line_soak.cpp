#include "line_soak.h"

#include <fcntl.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "cli/upload_cli.h"
#include "devicesim/device_simulator.h"
#include "robust_support.h"

namespace pyrelle::robust {
namespace {

using namespace std::chrono_literals;

const std::vector<std::string> kRecords = {"S00B00000000000300001002DF",
                                           "S1131000000102030405060708090A0B0C0D0E0F64",
                                           "S10B1010DEADBEEF0102030492", "S9031000EC"};

enum class Ending { Success, Warned, Resent, ErrorAt, Denied, Silent, Missing };

struct Plan {
  Ending ending = Ending::Success;
  unsigned record = 0;  // ErrorAt: the record the device refuses (1 = header)
};

const char* resultOf(Ending ending) {
  switch (ending) {
    case Ending::Success: case Ending::Warned: case Ending::Resent: return "success";
    case Ending::ErrorAt: case Ending::Denied: return "device-error";
    case Ending::Silent: return "no-answer";
    case Ending::Missing: return "port-error";
  }
  return "";
}

// The records the device must have received: each once, and record 3 twice when the device
// asked for it again.
std::vector<std::string> recordsFor(const Plan& plan) {
  switch (plan.ending) {
    case Ending::Denied: case Ending::Missing: return {};
    case Ending::ErrorAt: return {kRecords.begin(), kRecords.begin() + plan.record};
    case Ending::Resent: {
      std::vector<std::string> records = kRecords;
      records.insert(records.begin() + 3, kRecords[2]);
      return records;
    }
    default: return kRecords;
  }
}

// Records sent for the first time, as the report counts them.
std::size_t firstSends(const Plan& plan) {
  return plan.ending == Ending::Resent ? kRecords.size() : recordsFor(plan).size();
}

// The device's action for its upload number `upload`.
sim::RecordAction actionFor(const Plan& plan, unsigned upload) {
  sim::RecordAction action;
  action.upload = upload;
  switch (plan.ending) {
    case Ending::Warned: action.at = 2; action.before = {"w001000"}; break;
    case Ending::Resent: action.at = 3; action.resends = 1; break;
    case Ending::ErrorAt: action.at = plan.record; action.answer = "e001005"; break;
    case Ending::Denied: action.at = sim::kProgramRequest; action.answer = "~pgm!X"; break;
    case Ending::Silent: action.at = sim::kEndRecord; action.silent = true; break;
    case Ending::Success: case Ending::Missing: action.at = 1; break;
  }
  return action;
}

// Standard output and error go to /dev/null while the uploads run.
class QuietStreams {
 public:
  QuietStreams() {
    std::fflush(stdout);
    savedOut_ = ::dup(1);
    savedErr_ = ::dup(2);
    const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    ::dup2(null, 1);
    ::dup2(null, 2);
    ::close(null);
  }
  ~QuietStreams() {
    ::dup2(savedOut_, 1);
    ::dup2(savedErr_, 2);
    ::close(savedOut_);
    ::close(savedErr_);
  }

 private:
  int savedOut_ = -1;
  int savedErr_ = -1;
};

}  // namespace

int lineSoak(int ports, int runs) {
  TempDir dir;
  const std::string portDir = dir.path() + "/ports";
  std::filesystem::create_directory(portDir);
  ::setenv("PYRELLE_PORT_DIR", portDir.c_str(), 1);
  const std::string image = dir.path() + "/soak.s19";
  {
    std::ofstream file(image);
    for (const std::string& record : kRecords) file << record << "\r\n";
  }
  const std::string report = dir.path() + "/report.json";

  // Every ending planned up front, as a device's actions carry the number of its upload.
  std::mt19937 random(20261215);
  std::vector<std::vector<Plan>> plans(ports, std::vector<Plan>(runs));
  std::vector<sim::DeviceBehaviour> behaviours(ports);
  for (int p = 0; p < ports; ++p) {
    behaviours[p].instant = true;
    unsigned upload = 0;
    for (int r = 0; r < runs; ++r) {
      Plan& plan = plans[p][r];
      // Silence costs the 5-second reply wait: one port in every tenth run.
      if (r % 10 == 9 && p == static_cast<int>(random() % ports)) {
        plan.ending = Ending::Silent;
      } else {
        plan.ending = static_cast<Ending>(random() % 7);
        if (plan.ending == Ending::Silent) plan.ending = Ending::Success;
      }
      plan.record = 1 + random() % 3;
      if (plan.ending != Ending::Missing) behaviours[p].actions.push_back(actionFor(plan, ++upload));
    }
  }
  std::vector<std::unique_ptr<sim::DeviceSimulator>> devices;
  std::vector<std::string> args;
  for (int p = 0; p < ports; ++p) {
    devices.push_back(std::make_unique<sim::DeviceSimulator>(behaviours[p]));
    devices.back()->start();
    args.insert(args.end(), {"--port", "COM" + std::to_string(p + 1)});
  }
  args.insert(args.end(), {"--report", report, image});

  const std::size_t threads = threadCount();
  const ProcessFigures start = measureProcess(threads);
  printFigures("start", start);
  ProcessFigures afterWarmUp = start;
  // The first runs take different endings through the allocator's arenas for the first time.
  const int warmUp = std::max(3, runs / 10);
  long wrong = 0;
  long uploads = 0;
  const auto began = std::chrono::steady_clock::now();
  for (int r = 0; r < runs; ++r) {
    bool allSucceed = true;
    for (int p = 0; p < ports; ++p) {
      const std::string link = portDir + "/COM" + std::to_string(p + 1);
      std::filesystem::remove(link);
      if (plans[p][r].ending != Ending::Missing) devices[p]->linkAs(portDir, p + 1);
      devices[p]->clearObservation();
      if (std::string(resultOf(plans[p][r].ending)) != "success") allSucceed = false;
    }
    int status = 0;
    {
      QuietStreams quiet;
      status = cli::runUploadCli(args);
    }
    std::ifstream file(report);
    const nlohmann::json doc = nlohmann::json::parse(file, nullptr, false);
    const int wanted = allSucceed ? 0 : 5;
    if (status != wanted || doc.is_discarded() || doc["ports"].size() != std::size_t(ports)) {
      std::fprintf(stderr, "run %d: status %d, wanted %d\n", r + 1, status, wanted);
      ++wrong;
      continue;
    }
    for (int p = 0; p < ports; ++p) {
      const Plan& plan = plans[p][r];
      const auto& port = doc["ports"][p];
      const std::vector<std::string> records = recordsFor(plan);
      const bool right = port["result"] == resultOf(plan.ending) &&
                         port["records_sent"] == firstSends(plan) &&
                         devices[p]->records() == records;
      ++uploads;
      if (!right) {
        ++wrong;
        std::fprintf(stderr, "run %d, COM%d: ending %d, result %s, %zu records received\n", r + 1,
                     p + 1, static_cast<int>(plan.ending), port["result"].dump().c_str(),
                     devices[p]->records().size());
      }
    }
    if (r + 1 == warmUp) {
      afterWarmUp = measureProcess(threads);
      printFigures("warm-up", afterWarmUp);
    }
  }
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
  const ProcessFigures end = measureProcess(threads);
  printFigures("end", end);
  for (auto& device : devices) device->stop();

  std::printf("runs     %d of %d ports in %.1f s: %ld port uploads checked, %ld wrong\n", runs,
              ports, seconds, uploads, wrong);
  bool grew = end.fds != start.fds || end.threads != start.threads;
#ifndef PYRELLE_SOAK_SANITIZED
  // Room for the allocator's own caches, shared by sixteen threads' arenas.
  const std::size_t slackKb = 512;
  if (end.residentKb > afterWarmUp.residentKb + slackKb) grew = true;
#endif
  if (grew) std::printf("FAILED: the process grew after the warm-up\n");
  if (wrong > 0) std::printf("FAILED: %ld port uploads ended wrong\n", wrong);
  return grew || wrong > 0 ? 1 : 0;
}

}  // namespace pyrelle::robust
