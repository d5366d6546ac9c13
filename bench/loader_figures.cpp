// The loaders on QEMU's boards (the firmware build's products).
//
//   pyrelle_bench_loader_figures [RECORDS] [IDLE_SECONDS]
//
// Per board: the loader's size (text, data, bss from arm-none-eabi-size); QEMU's CPU while the
// loader waits for a host, over IDLE_SECONDS (default 10) from /proc/<pid>/stat; and an image
// of RECORDS records (default 1500: the example application and filler records) uploaded by
// pyrelle-upload through QEMU's UART, records per second of the upload as the program reports
// it (port opened to upload ended). QEMU's pty is held open from the start and the upload
// begins after QEMU has noticed it (it looks once a second).

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <thread>

#include "../tests/cli/child_process.h"
#include "bench_common.h"
#include "firmware_images.h"
#include "qemu_board.h"

namespace pyrelle::bench {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using loader_test::QemuBoard;

constexpr unsigned kMaxCodeBytes = 2048;
constexpr double kMaxIdleShare = 0.02;
constexpr double kMinRecordsPerSecond = 300;

const char* const kBoards[] = {"lm3s6965evb", "microbit"};

std::string load() {
  std::ifstream in("/proc/loadavg");
  std::string one;
  in >> one;
  return "load " + one;
}

void codeSize(const std::string& board) {
  std::ifstream in(fs::path(PYRELLE_FIRMWARE_DIR) / ("loader-" + board + ".size"));
  std::string header;
  std::getline(in, header);
  unsigned text = 0, data = 0, bss = 0;
  if (!(in >> text >> data >> bss)) throw std::runtime_error("no size of the " + board + " loader");
  printResult("loader on " + board + ": code (text)",
              format("%u bytes (data %u, bss %u)", text, data, bss),
              format("< %u bytes", kMaxCodeBytes), text < kMaxCodeBytes);
}

// User and system time of a process, in seconds.
double cpuSeconds(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(in)), {});
  std::istringstream fields(text.substr(text.rfind(')') + 2));
  std::string skip;
  for (int i = 0; i < 11; i++) fields >> skip;  // state .. cmajflt
  double user = 0, system = 0;
  fields >> user >> system;
  return (user + system) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

void idleCpu(const std::string& board, int seconds) {
  QemuBoard qemu({board, loader_test::loaderElf(board), {}});
  std::this_thread::sleep_for(2s);  // past QEMU's start
  const double before = cpuSeconds(qemu.pid());
  const auto start = std::chrono::steady_clock::now();
  std::this_thread::sleep_for(std::chrono::seconds(seconds));
  const double share = (cpuSeconds(qemu.pid()) - before) / secondsSince(start);
  printResult("loader on " + board + ": QEMU's CPU while the loader waits",
              format("%.2f %% of a core (%d s; %s)", 100 * share, seconds, load().c_str()),
              format("< %.0f %%", 100 * kMaxIdleShare), share < kMaxIdleShare);
}

void throughput(const std::string& board, unsigned records, const fs::path& folder) {
  const fs::path image = folder / (board + "-" + std::to_string(records) + ".s19");
  // The example's header, data, count and end records, and filler records up to `records`.
  std::ifstream hello(loader_test::helloImage(board));
  unsigned own = 0;
  for (std::string line; std::getline(hello, line);) own++;
  loader_test::writeImageWithFiller(loader_test::helloImage(board), records - own, image);
  QemuBoard qemu({board, loader_test::loaderElf(board), {}});
  std::this_thread::sleep_for(1500ms);
  const fs::path report = folder / "report.json";
  test::ChildProcess child({PYRELLE_UPLOAD_PROGRAM,
                            {"--report", report.string(), "--port", qemu.pty(), image.string()},
                            {},
                            -1,
                            -1});
  const test::ChildResult result = child.finish(120s);
  if (!result.finished || result.exitStatus != 0) {
    throw std::runtime_error("the upload to " + board + " failed: " + result.out + result.err);
  }
  std::ifstream in(report);
  const double seconds = nlohmann::json::parse(in).at("ports").at(0).at("seconds").get<double>();
  const double rate = records / seconds;
  printResult(
      "loader on " + board + ": " + std::to_string(records) + " records through QEMU's UART",
      format("%.0f records/s (%.2f s; %s)", rate, seconds, load().c_str()),
      format(">= %.0f records/s", kMinRecordsPerSecond), rate >= kMinRecordsPerSecond);
}

}  // namespace
}  // namespace pyrelle::bench

int main(int argc, char** argv) {
  using namespace pyrelle::bench;
  const unsigned records = argc > 1 ? static_cast<unsigned>(std::atoi(argv[1])) : 1500;
  const int idleSeconds = argc > 2 ? std::atoi(argv[2]) : 10;
  const std::string missing = pyrelle::loader_test::qemuUnavailable();
  if (!missing.empty()) {
    std::fprintf(stderr, "pyrelle_bench_loader_figures: %s\n", missing.c_str());
    return 1;
  }
  char pattern[] = "/tmp/pyrelle-bench-loader.XXXXXX";
  if (!::mkdtemp(pattern)) return 1;
  const std::filesystem::path folder = pattern;
  int status = 0;
  try {
    for (const char* board : kBoards) codeSize(board);
    for (const char* board : kBoards) idleCpu(board, idleSeconds);
    for (const char* board : kBoards) throughput(board, records, folder);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "pyrelle_bench_loader_figures: %s\n", error.what());
    status = 1;
  }
  std::filesystem::remove_all(folder);
  return status;
}
