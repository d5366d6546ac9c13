// Scan throughput and peak memory on images of 1, 10 and 100 MB, beside the floor of reading
// the same file and counting its lines. Each measurement runs in a child process of its own
// (this program again, with --child), which reports its own peak resident memory; the images are
// written first, so every run reads from the page cache.
//
// pyrelle_bench_scan_figures [SIZE_MB...]   (default 1 10 100)
// Profiling aids: --write-image PATH SIZE_MB; --child scan|floor PATH REPEATS.

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "bench_support.h"
#include "image/image_scanner.h"

extern char** environ;

namespace pyrelle::bench {
namespace {

constexpr double kMiB = 1024.0 * 1024.0;
constexpr double kMaxScanOverFloor = 2.0;
constexpr double kMaxPeakPerFile = 1.5;
constexpr double kPeakAllowanceMiB = 4.0;  // the "few MB" a program needs without any image

class SilentOutput final : public IScanOutput {
 public:
  void replaceLog(const std::string&) override {}
  void appendLog(const std::string&) override {}
  void setField(InfoField, const std::string&) override {}
};

bool scanOnce(const std::string& path) {
  RecordList list;
  ScanTotals totals;
  SilentOutput out;
  return scanImage(path, false, list, totals, out);
}

// The floor: read in the scanner's chunk size and count the lines, keeping nothing.
bool countLines(const std::string& path) {
  const long long lines = countFileLines(path);
  // Keeps the count from being optimised away.
  asm volatile("" : : "r"(lines) : "memory");
  return lines >= 0;
}

// Child: the best of `repeats` runs, in seconds, on standard output.
int runChild(const std::string& what, const std::string& path, int repeats) {
  double best = 1e300;
  for (int i = 0; i < repeats; ++i) {
    const auto start = std::chrono::steady_clock::now();
    const bool ok = what == "scan" ? scanOnce(path) : countLines(path);
    const double seconds = secondsSince(start);
    if (!ok) {
      std::fprintf(stderr, "%s failed on %s\n", what.c_str(), path.c_str());
      return 1;
    }
    best = std::min(best, seconds);
  }
  // The peak of this process's own memory: after posix_spawn the kernel's ru_maxrss of the
  // child also counts the parent's peak, whose memory the child borrowed until exec.
  std::FILE* status = std::fopen("/proc/self/status", "r");
  long peakKb = -1;
  char line[256];
  while (status != nullptr && std::fgets(line, sizeof line, status) != nullptr) {
    if (std::strncmp(line, "VmHWM:", 6) == 0) peakKb = std::strtol(line + 6, nullptr, 10);
  }
  if (status != nullptr) std::fclose(status);
  std::printf("%.9f %ld\n", best, peakKb);
  return 0;
}

struct ChildFigures {
  double bestSeconds = 0;
  double peakMiB = 0;
};

ChildFigures measureInChild(const std::string& what, const std::string& path, int repeats) {
  int pipeFds[2];
  if (::pipe2(pipeFds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
  std::string self = "/proc/self/exe";
  std::string childFlag = "--child";
  std::string repeatText = std::to_string(repeats);
  std::string whatText = what;
  std::string pathText = path;
  char* argv[] = {self.data(), childFlag.data(), whatText.data(), pathText.data(),
                  repeatText.data(), nullptr};
  pid_t pid = 0;
  const int spawned = ::posix_spawn(&pid, "/proc/self/exe", &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(pipeFds[1]);
  if (spawned != 0) throw std::runtime_error("posix_spawn failed");
  std::string output;
  char chunk[128];
  ssize_t got = 0;
  while ((got = ::read(pipeFds[0], chunk, sizeof chunk)) > 0) output.append(chunk, static_cast<std::size_t>(got));
  ::close(pipeFds[0]);
  int status = 0;
  if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    throw std::runtime_error(what + " child failed");
  }
  char* rest = nullptr;
  const double best = std::strtod(output.c_str(), &rest);
  const long peakKb = std::strtol(rest, nullptr, 10);
  if (peakKb <= 0) throw std::runtime_error("no peak memory figure from the " + what + " child");
  return {best, static_cast<double>(peakKb) / 1024.0};
}

int runParent(const std::vector<int>& sizes) {
  TempDir temp;
  for (const int megabytes : sizes) {
    const auto path = temp.path() / ("image_" + std::to_string(megabytes) + "mb.s19");
    {
      const std::string text = imageText(static_cast<std::size_t>(megabytes) << 20);
      writeFile(path, text);
    }
    const double fileMiB = static_cast<double>(std::filesystem::file_size(path)) / kMiB;
    const int repeats = std::max(3, 200 / megabytes);
    const ChildFigures floor = measureInChild("floor", path.string(), repeats);
    const ChildFigures scan = measureInChild("scan", path.string(), repeats);

    const double ratio = scan.bestSeconds / floor.bestSeconds;
    const std::string name = format("scan %d MB", megabytes);
    printResult(name + ": time",
                format("%.0f MB/s (floor %.0f MB/s), %.2fx floor", fileMiB / scan.bestSeconds,
                       fileMiB / floor.bestSeconds, ratio),
                format("<= %.1fx floor", kMaxScanOverFloor), ratio <= kMaxScanOverFloor);
    const double limit = kMaxPeakPerFile * fileMiB + kPeakAllowanceMiB;
    printResult(name + ": peak memory",
                format("%.1f MB (%.2fx file; floor run %.1f MB)", scan.peakMiB,
                       scan.peakMiB / fileMiB, floor.peakMiB),
                format("<= 1.5x file + %.0f MB = %.1f MB", kPeakAllowanceMiB, limit),
                scan.peakMiB <= limit);
  }
  return 0;
}

}  // namespace
}  // namespace pyrelle::bench

int main(int argc, char** argv) {
  try {
    // For profiling one measurement by hand: --write-image PATH SIZE_MB, then
    // --child scan|floor PATH REPEATS under perf or valgrind.
    if (argc == 4 && std::strcmp(argv[1], "--write-image") == 0) {
      pyrelle::bench::writeFile(argv[2], pyrelle::bench::imageText(
                                             static_cast<std::size_t>(std::atoi(argv[3])) << 20));
      return 0;
    }
    if (argc == 5 && std::strcmp(argv[1], "--child") == 0) {
      return pyrelle::bench::runChild(argv[2], argv[3], std::atoi(argv[4]));
    }
    std::vector<int> sizes;
    for (int i = 1; i < argc; ++i) {
      const int size = std::atoi(argv[i]);
      if (size <= 0) {
        std::fprintf(stderr, "usage: %s [SIZE_MB...]\n", argv[0]);
        return 2;
      }
      sizes.push_back(size);
    }
    if (sizes.empty()) sizes = {1, 10, 100};
    return pyrelle::bench::runParent(sizes);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "pyrelle_bench_scan_figures: %s\n", error.what());
    return 1;
  }
}
