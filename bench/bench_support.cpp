#include "bench_support.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <stdexcept>

namespace pyrelle::bench {
namespace {

void appendHexByte(std::string& out, unsigned value) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  out += kDigits[(value >> 4) & 0xF];
  out += kDigits[value & 0xF];
}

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

}  // namespace

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "pyrelle-bench-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

long long countFileLines(const std::string& path) {
  constexpr std::size_t kChunk = 256 * 1024;
  const auto buffer = std::make_unique<char[]>(kChunk);
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return -1;
  long long lines = 0;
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
  return got == 0 ? lines : -1;
}

std::string imageText(std::size_t targetBytes, std::size_t recordCount) {
  std::string text =
      "/* Benchmark image\r\n   generated with correct checksums */\r\n"
      "S00F0000000000030000100244454D4FB6\r\n";
  text.reserve((recordCount != 0 ? recordCount * 80 : targetBytes) + 256);
  std::size_t records = 1;  // the header
  std::uint8_t data[32];
  std::uint32_t address = 0;
  std::uint32_t seed = 12345;
  for (;;) {
    if (recordCount != 0 ? records + 1 >= recordCount : text.size() >= targetBytes) break;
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
    ++records;
  }
  appendRecord(text, '7', 4, 0, nullptr, 0);
  return text;
}

void writeFile(const std::filesystem::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
  if (!out.flush()) throw std::runtime_error("cannot write " + path.string());
}

double quantile(std::vector<double> samples, double q) {
  if (samples.empty()) return 0.0;
  std::sort(samples.begin(), samples.end());
  // Nearest rank: the smallest sample with at least q of them at or below it.
  const auto rank = static_cast<std::size_t>(std::ceil(q * static_cast<double>(samples.size())));
  return samples[std::clamp<std::size_t>(rank, 1, samples.size()) - 1];
}

double secondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void printResult(const std::string& benchmark, const std::string& figure,
                 const std::string& target, bool met) {
  std::printf("RESULT\t%s\t%s\t%s\t%s\n", benchmark.c_str(), figure.c_str(), target.c_str(),
              met ? "yes" : "no");
  std::fflush(stdout);
}

std::string format(const char* pattern, ...) {
  char buffer[512];
  va_list args;
  va_start(args, pattern);
  std::vsnprintf(buffer, sizeof buffer, pattern, args);
  va_end(args);
  return buffer;
}

}  // namespace pyrelle::bench
