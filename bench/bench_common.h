#pragma once
// The parts of the benchmarks that build for Linux and Windows alike: realistic images,
// statistics, the result lines that scripts/bench gathers into its table, and a whole upload
// through the headless worker.

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

#include "image/image_scanner.h"
#include "image/record_list.h"

namespace pyrelle::bench {

// A comment block, an S0 header, data records of 32 bytes (S1 for the first 64 KB of
// addresses, S2 up to 16 MB, S3 beyond), each with a correct count and checksum, and an S7 end
// record; CR LF line ends. Grows until the text reaches `targetBytes` or, when `recordCount`
// is not 0, until it holds that many records (header and end record included).
std::string imageText(std::size_t targetBytes, std::size_t recordCount = 0);
void writeFile(const std::filesystem::path& path, const std::string& text);

// The value at fraction q (0..1) of the sorted samples; 0 when there are none.
double quantile(std::vector<double> samples, double q);

double secondsSince(std::chrono::steady_clock::time_point start);

// One row of the table: "RESULT\t<benchmark>\t<figure>\t<target>\t<yes|no>".
void printResult(const std::string& benchmark, const std::string& figure,
                 const std::string& target, bool met);

// The row of a window benchmark: the window's median upload time over the headless one's,
// met at `limit` or below.
void printWindowOverHeadless(const std::string& benchmark, const std::vector<double>& windowed,
                             const std::vector<double>& headless, double limit);

// printf-style formatting into a std::string.
std::string format(const char* pattern, ...) __attribute__((format(printf, 1, 2)));

struct HeadlessRun {
  double seconds = 0;
  bool success = false;
  unsigned progressSteps = 0;
  std::size_t logSets = 0;
  std::size_t longestLog = 0;  // the longest text one onLogSet carried
};

// One whole upload on this thread, as the headless uploader does it, to COM<comNumber>
// (on Linux resolved through PYRELLE_PORT_DIR), with a sink that keeps nothing but counts.
HeadlessRun uploadHeadless(const std::string& imagePath, const RecordList& records,
                           const ScanTotals& totals, int comNumber);

}  // namespace pyrelle::bench
