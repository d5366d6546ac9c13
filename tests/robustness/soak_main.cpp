// pyrelle-soak [N]: N uploads (default 1000) in one process against two simulated devices, one
// that accepts the image and one that refuses it, taken in turn. Every upload must end with
// its closing text and one completion; memory, open descriptors and threads must not grow.
// Prints the figures at the start, after a warm-up and at the end; exits 1 on any failure.
// pyrelle-soak --ports P [RUNS]: the production-line soak of line_soak.h.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "devicesim/device_simulator.h"
#include "image/record_list.h"
#include "line_soak.h"
#include "robust_support.h"

namespace {

using namespace pyrelle;
using namespace pyrelle::robust;
using namespace std::chrono_literals;

const std::vector<std::string> kImage = {"S00B00000000000300001002DF",
                                         "S1131000000102030405060708090A0B0C0D0E0F64",
                                         "S10B1010DEADBEEF0102030492", "S9031000EC"};
const std::string kImagePath = "/images/soak.s19";

std::string expectedLog(const std::string& port, bool success) {
  const std::string transferring =
      "Opening: " + kImagePath + "\nPort: " + port +
      ".\nSent:    Initiate program upload\nRecieved: ACK\nSent:    File header information "
      "(S0)\nRecieved: READY_TX\n";
  if (success) return transferring + "Transfer successful.\n";
  return transferring +
         "ERROR: This file is not intended for this hardware.\n\nUpload failed. Upload may need "
         "to be done again for device to function properly.\n";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 2 && std::string(argv[1]) == "--ports") {
    const long ports = std::strtol(argv[2], nullptr, 10);
    const long runs = argc > 3 ? std::strtol(argv[3], nullptr, 10) : 50;
    if (ports < 1 || ports > 64 || runs < 1) {
      std::fprintf(stderr, "usage: pyrelle-soak --ports P [RUNS] (1 <= P <= 64)\n");
      return 2;
    }
    return pyrelle::robust::lineSoak(static_cast<int>(ports), static_cast<int>(runs));
  }
  const long count = argc > 1 ? std::strtol(argv[1], nullptr, 10) : 1000;
  if (count < 2) {
    std::fprintf(stderr, "usage: pyrelle-soak [N >= 2]\n");
    return 2;
  }
  const long warmUp = std::max(1L, count / 10);

  sim::DeviceBehaviour accepting;
  accepting.instant = true;
  sim::DeviceBehaviour refusing = accepting;
  sim::RecordAction refuse;
  refuse.at = sim::kEndRecord;
  refuse.answer = "e001005";
  refusing.actions = {refuse};

  // Both devices in one port folder: COM7 accepts, COM8 refuses.
  TempDir portDir;
  ::setenv("PYRELLE_PORT_DIR", portDir.path().c_str(), 1);
  sim::DeviceSimulator good(accepting);
  sim::DeviceSimulator bad(refusing);
  good.linkAs(portDir.path(), 7);
  bad.linkAs(portDir.path(), 8);
  good.start();
  bad.start();
  CommSettings goodPort;
  goodPort.init(1, 7);
  CommSettings badPort;
  badPort.init(1, 8);

  RecordList records;
  for (const auto& r : kImage) records.append(r);

  const std::size_t threads = threadCount();
  const ProcessFigures start = measureProcess(threads);
  printFigures("start", start);
  ProcessFigures afterWarmUp;
  long failures = 0;
  long successes = 0;
  LogSink sink;
  const auto began = std::chrono::steady_clock::now();
  for (long i = 0; i < count; ++i) {
    const bool success = i % 2 == 0;
    sink.clear();
    const RunFigures run =
        runBoundedUpload(kImagePath, success ? goodPort : badPort, records, sink, 15s);
    const std::string port = success ? "COM7" : "COM8";
    const bool right = run.endedInTime && run.result == (success ? 0 : -1) &&
                       sink.completions() == std::vector<bool>{success} &&
                       sink.log() == expectedLog(port, success);
    if (!right) {
      ++failures;
      std::fprintf(stderr, "upload %ld ended wrong (result %d, %zu completions):\n%s\n", i + 1,
                   run.result, sink.completions().size(), sink.log().c_str());
    } else if (success) {
      ++successes;
    }
    // The simulators keep everything they observed: forget it, so only the uploader counts.
    good.clearObservation();
    bad.clearObservation();
    if (i + 1 == warmUp) {
      afterWarmUp = measureProcess(threads);
      printFigures("warm-up", afterWarmUp);
    }
  }
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
  const ProcessFigures end = measureProcess(threads);
  printFigures("end", end);
  good.stop();
  bad.stop();

  std::printf("uploads  %ld in %.1f s: %ld successful, %ld refused by the device, %ld wrong\n",
              count, seconds, successes, count - successes - failures, failures);
  bool grew = end.fds != afterWarmUp.fds || end.threads != afterWarmUp.threads ||
              end.fds != start.fds || end.threads != start.threads;
#ifdef PYRELLE_SOAK_SANITIZED
  std::printf("memory   not judged: the sanitizer keeps freed memory in quarantine\n");
#else
  // Room for the allocator's own caches. A leak of 150 bytes per upload passes it within a
  // thousand uploads; LeakSanitizer, in the sanitizer build's smoke run, sees smaller ones.
  const std::size_t slackKb = 128;
  if (end.residentKb > afterWarmUp.residentKb + slackKb) grew = true;
#endif
  if (grew) std::printf("FAILED: the process grew after the warm-up\n");
  if (failures > 0) std::printf("FAILED: %ld uploads ended wrong\n", failures);
  return grew || failures > 0 ? 1 : 0;
}
