#include "bench_common.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <memory>
#include <stdexcept>

#include "comm/comm_settings.h"
#include "upload/upload_job.h"
#include "upload/upload_worker.h"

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

class CountingSink final : public IUploadSink {
 public:
  void onLogSet(std::string text) override {
    ++run.logSets;
    run.longestLog = std::max(run.longestLog, text.size());
  }
  void onLogAppend(std::string) override {}
  void onProgressStep(const UploadProgress&) override { ++run.progressSteps; }
  void onProgressReset() override {}
  void showMessageBox(const MessageBoxRequest&) override {}
  void onUploadComplete(bool success) override { run.success = success; }

  HeadlessRun run;
};

}  // namespace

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

void printWindowOverHeadless(const std::string& benchmark, const std::vector<double>& windowed,
                             const std::vector<double>& headless, double limit) {
  const double windowMedian = quantile(windowed, 0.5);
  const double headlessMedian = quantile(headless, 0.5);
  const double ratio = windowMedian / headlessMedian;
  printResult(benchmark,
              format("%.2f (%.3f s over %.3f s, medians of %d)", ratio, windowMedian,
                     headlessMedian, static_cast<int>(windowed.size())),
              format("<= %.1f", limit), ratio <= limit);
}

std::string format(const char* pattern, ...) {
  char buffer[512];
  va_list args;
  va_start(args, pattern);
  std::vsnprintf(buffer, sizeof buffer, pattern, args);
  va_end(args);
  return buffer;
}

HeadlessRun uploadHeadless(const std::string& imagePath, const RecordList& records,
                           const ScanTotals& totals, int comNumber) {
  CommSettings settings;
  settings.init(1, comNumber);
  settings.setBaud(9600);
  CountingSink sink;
  auto job = std::unique_ptr<UploadJob>(new UploadJob{
      .imagePath = imagePath,
      .portName = "COM" + std::to_string(comNumber),
      .settings = settings,
      .records = records,
      .rebootWhenDone = false,
      .verboseLog = false,
      .recordCount = totals.recordCount,
      .totalBytes = totals.totalBytes,
      .listener = sink,
      .abort = nullptr,
  });
  const auto start = std::chrono::steady_clock::now();
  UploadWorker(std::move(job));
  sink.run.seconds = secondsSince(start);
  return sink.run;
}

}  // namespace pyrelle::bench
