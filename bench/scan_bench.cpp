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

#include "image/image_scanner.h"

namespace {

using pyrelle::InfoField;

class SilentOutput : public pyrelle::IScanOutput {
 public:
  void replaceLog(const std::string&) override {}
  void appendLog(const std::string&) override {}
  void setField(InfoField, const std::string&) override {}
};

void appendHexByte(std::string& out, unsigned value) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  out += kDigits[(value >> 4) & 0xF];
  out += kDigits[value & 0xF];
}

// One record with a correct count and checksum.
void appendRecord(std::string& out, char type, unsigned addressBytes, std::uint32_t address,
                  const std::uint8_t* data, unsigned dataBytes) {
  const unsigned count = addressBytes + dataBytes + 1;
  unsigned sum = count;
  out += 'S';
  out += type;
  appendHexByte(out, count);
  for (unsigned i = addressBytes; i-- > 0;) {
    const unsigned byte = (address >> (8 * i)) & 0xFF;
    sum += byte;
    appendHexByte(out, byte);
  }
  for (unsigned i = 0; i < dataBytes; ++i) {
    sum += data[i];
    appendHexByte(out, data[i]);
  }
  appendHexByte(out, 0xFF - (sum & 0xFF));
  out += "\r\n";
}

// A comment block, a header, S1 records for the first 64 KB of addresses, S2 up to 16 MB,
// S3 beyond, 32 data bytes each, and an S7 end record.
std::string writeImage(const std::filesystem::path& path, std::size_t targetBytes) {
  std::string text =
      "/* Benchmark image\r\n   generated with correct checksums */\r\n"
      "S00F0000000000030000100244454D4FB6\r\n";
  text.reserve(targetBytes + 256);
  std::uint8_t data[32];
  std::uint32_t address = 0;
  std::uint32_t seed = 12345;
  while (text.size() < targetBytes) {
    for (auto& byte : data) {
      seed = seed * 1103515245u + 12345u;
      byte = static_cast<std::uint8_t>(seed >> 16);
    }
    if (address < 0x10000) {
      appendRecord(text, '1', 2, address, data, sizeof data);
    } else if (address < 0x1000000) {
      appendRecord(text, '2', 3, address, data, sizeof data);
    } else {
      appendRecord(text, '3', 4, address, data, sizeof data);
    }
    address += sizeof data;
  }
  appendRecord(text, '7', 4, 0, nullptr, 0);
  std::ofstream(path, std::ios::binary).write(text.data(), static_cast<std::streamsize>(text.size()));
  return path.string();
}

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
      found = paths_.emplace(megabytes, writeImage(dir_ / ("image_" + std::to_string(megabytes) +
                                                          "mb.s19"),
                                                   megabytes << 20)).first;
    }
    return found->second;
  }
  ~Images() {
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }

 private:
  Images() {
    std::string pattern = (std::filesystem::temp_directory_path() / "pyrelle-bench-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) {
      std::perror("mkdtemp");
      std::exit(1);
    }
    dir_ = pattern;
  }
  std::filesystem::path dir_;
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
  constexpr std::size_t kChunk = 256 * 1024;
  const auto buffer = std::make_unique<char[]>(kChunk);
  std::size_t lines = 0;
  for (auto _ : state) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
      state.SkipWithError("open failed");
      break;
    }
    lines = 0;
    ssize_t got = 0;
    while ((got = ::read(fd, buffer.get(), kChunk)) > 0) {
      const char* p = buffer.get();
      const char* end = p + got;
      while ((p = static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(end - p))))) {
        ++lines;
        ++p;
      }
    }
    ::close(fd);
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
