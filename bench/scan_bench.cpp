// Throughput of the image scan on realistic images of 1, 10 and 100 MB, against the floor of
// reading the same file and counting its lines. The images are written once to a temporary
// folder, so both run from the page cache.
//
// Counters: records = records kept; peak_rss_MB = growth of the process's peak resident memory
// during one scan (measured on a separate scan after the timed ones); peak_per_file = that
// growth divided by the file size.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <malloc.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>

#include "bench_support.h"
#include "image/image_scanner.h"

namespace {

using pyrelle::InfoField;

class SilentOutput : public pyrelle::IScanOutput {
 public:
  void replaceLog(const std::string&) override {}
  void appendLog(const std::string&) override {}
  void setField(InfoField, const std::string&) override {}
};

// The images, written on first use and removed at exit.
class Images {
 public:
  static Images& get() {
    static Images images;
    return images;
  }
  const std::string& path(std::size_t megabytes) {
    auto found = paths_.find(megabytes);
    if (found == paths_.end()) {
      const auto file = dir_.path() / ("image_" + std::to_string(megabytes) + "mb.s19");
      pyrelle::bench::writeFile(file, pyrelle::bench::imageText(megabytes << 20));
      found = paths_.emplace(megabytes, file.string()).first;
    }
    return found->second;
  }

 private:
  pyrelle::bench::TempDir dir_;
  std::map<std::size_t, std::string> paths_;
};

// Resident-memory figures of this process from /proc, in kB; 0 when unavailable.
long statusKb(const char* key) {
  std::ifstream status("/proc/self/status");
  std::string name;
  long value = 0;
  while (status >> name) {
    if (name == key) {
      status >> value;
      return value;
    }
    status.ignore(1 << 10, '\n');
  }
  return 0;
}

// Peak resident growth of one call, in MB: resets the peak mark first where the system allows.
template <typename Call>
double peakGrowthMb(Call call) {
  // Give freed memory back first, so that the call cannot reuse pages made resident before.
  ::malloc_trim(0);
  const bool reset = static_cast<bool>(std::ofstream("/proc/self/clear_refs") << "5" << std::flush);
  const long before = reset ? statusKb("VmRSS:") : statusKb("VmHWM:");
  call();
  return static_cast<double>(statusKb("VmHWM:") - before) / 1024.0;
}

std::size_t fileSize(const std::string& path) { return std::filesystem::file_size(path); }

void BM_ScanImage(benchmark::State& state) {
  const std::string& path = Images::get().path(static_cast<std::size_t>(state.range(0)));
  SilentOutput out;
  std::size_t records = 0;
  for (auto _ : state) {
    pyrelle::RecordList list;
    pyrelle::ScanTotals totals;
    const bool ok = pyrelle::scanImage(path, false, list, totals, out);
    if (!ok) state.SkipWithError("scan failed");
    records = list.size();
    benchmark::DoNotOptimize(totals);
  }
  const double size = static_cast<double>(fileSize(path));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(size));
  state.counters["records"] = static_cast<double>(records);
  const double peak = peakGrowthMb([&] {
    pyrelle::RecordList list;
    pyrelle::ScanTotals totals;
    pyrelle::scanImage(path, false, list, totals, out);
  });
  state.counters["peak_rss_MB"] = peak;
  state.counters["peak_per_file"] = peak * 1024.0 * 1024.0 / size;
}

// The floor: read the file in the scanner's chunk size and count its lines, keeping nothing.
void BM_ReadAndCountLines(benchmark::State& state) {
  const std::string& path = Images::get().path(static_cast<std::size_t>(state.range(0)));
  long long lines = 0;
  for (auto _ : state) {
    lines = pyrelle::bench::countFileLines(path);
    if (lines < 0) {
      state.SkipWithError("read failed");
      break;
    }
    benchmark::DoNotOptimize(lines);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(fileSize(path)));
  state.counters["lines"] = static_cast<double>(lines);
}

BENCHMARK(BM_ScanImage)->Arg(1)->Arg(10)->Arg(100)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadAndCountLines)->Arg(1)->Arg(10)->Arg(100)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
