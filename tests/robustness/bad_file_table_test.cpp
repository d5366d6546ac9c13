// Whatever file the operator picks, the scan either reads it by the line rules or refuses it
// with the right log, and never crashes or hangs. Each scan runs in a child process with a
// deadline, so that a crash or a hang fails its case instead of the whole table.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <fstream>
#include <functional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "image/image_scanner.h"
#include "image/record_list.h"
#include "robust_support.h"

namespace pyrelle::robust {
namespace {

using namespace std::chrono_literals;

const std::string H = "S00B00000000000300001002DF";
const std::string D1 = "S1131000000102030405060708090A0B0C0D0E0F64";
const std::string D2 = "S10B1010DEADBEEF0102030492";
const std::string E = "S9031000EC";
const std::string kPrevious = "S1050000AABB95";  // what the list held before the scan

class FieldsAndLog : public IScanOutput {
 public:
  void replaceLog(const std::string& text) override { log = text; }
  void appendLog(const std::string& text) override { log += text; }
  void setField(InfoField field, const std::string& text) override {
    static const char* const names[] = {"TargetHwId", "SubDeviceId", "RecordCount", "TotalBytes"};
    fields += std::string(names[static_cast<int>(field)]) + "=" + text + "\n";
  }
  std::string log;
  std::string fields;
};

std::uint64_t fnv1a(std::string_view text) {
  std::uint64_t hash = 1469598103934665603ull;
  for (const char c : text) {
    hash ^= static_cast<unsigned char>(c);
    hash *= 1099511628211ull;
  }
  return hash;
}

// One record as a short readable line: its size, its first characters (bytes below 0x20 and
// above 0x7E as \xNN) and a hash of the whole.
std::string describeRecord(std::string_view record) {
  static const char* const hex = "0123456789ABCDEF";
  std::string text = std::to_string(record.size()) + ":";
  for (const char c : record.substr(0, 40)) {
    const auto b = static_cast<unsigned char>(c);
    if (b < 0x20 || b > 0x7E) {
      text += "\\x";
      text += hex[b >> 4];
      text += hex[b & 0xF];
    } else {
      text += c;
    }
  }
  return text + ":" + std::to_string(fnv1a(record)) + "\n";
}

// Everything a scan gives, as one comparable text.
std::string describeScan(bool ok, const std::string& log, const std::string& fields,
                         const std::vector<std::string_view>& records, const ScanTotals& totals) {
  std::string text = std::string("ok=") + (ok ? "1" : "0") + "\nlog=" + log + "fields:\n" +
                     fields + "records:\n";
  for (const auto record : records) text += describeRecord(record);
  if (ok) {
    text += "totals=" + std::to_string(totals.recordCount) + "/" +
            std::to_string(totals.totalBytes) + "\n";
  }
  return text;
}

std::string expectedScan(bool ok, const std::string& log, const std::string& fields,
                         const std::vector<std::string>& records, ScanTotals totals = {}) {
  std::vector<std::string_view> views(records.begin(), records.end());
  return describeScan(ok, log, fields, views, totals);
}

// Scans `path` (verbose log, list holding kPrevious) in a child process and returns the
// description of the scan, or what went wrong with the child.
std::string scanInChild(const std::string& path, bool asPlainUser,
                        std::chrono::seconds bound = 60s) {
  int pipeFds[2];
  if (::pipe2(pipeFds, O_CLOEXEC) != 0) return "pipe failed";
  const pid_t child = ::fork();
  if (child < 0) return "fork failed";
  if (child == 0) {
    ::close(pipeFds[0]);
    // The superuser reads any file: a child of the superuser gives that up first.
    if (asPlainUser && ::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0))
      ::_exit(2);
    RecordList records;
    records.append(kPrevious);
    ScanTotals totals;
    FieldsAndLog out;
    const bool ok = scanImage(path, true, records, totals, out);
    std::vector<std::string_view> views;
    for (std::size_t i = 0; i < records.size(); ++i) views.push_back(records.at(i));
    const std::string text = describeScan(ok, out.log, out.fields, views, totals);
    std::size_t done = 0;
    while (done < text.size()) {
      const ssize_t wrote = ::write(pipeFds[1], text.data() + done, text.size() - done);
      if (wrote <= 0) ::_exit(3);
      done += static_cast<std::size_t>(wrote);
    }
    ::_exit(0);
  }
  ::close(pipeFds[1]);
  std::string text;
  const auto deadline = std::chrono::steady_clock::now() + bound;
  bool timedOut = false;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left <= 0ms) {
      timedOut = true;
      break;
    }
    pollfd fd{pipeFds[0], POLLIN, 0};
    if (::poll(&fd, 1, static_cast<int>(left.count())) <= 0) continue;
    char buffer[4096];
    const ssize_t got = ::read(pipeFds[0], buffer, sizeof buffer);
    if (got <= 0) break;
    text.append(buffer, static_cast<std::size_t>(got));
  }
  ::close(pipeFds[0]);
  if (timedOut) ::kill(child, SIGKILL);
  int status = 0;
  ::waitpid(child, &status, 0);
  if (timedOut) return "the scan did not end within " + std::to_string(bound.count()) + " s";
  if (WIFSIGNALED(status)) return "the scan ended by signal " + std::to_string(WTERMSIG(status));
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
    return "the child failed with status " + std::to_string(WEXITSTATUS(status));
  return text;
}

bool writeFile(const std::string& path, const std::string& text) {
  std::ofstream file(path, std::ios::binary);
  file.write(text.data(), static_cast<std::streamsize>(text.size()));
  return static_cast<bool>(file.flush());
}

std::string lines(const std::vector<std::string>& all) {
  std::string text;
  for (const auto& line : all) text += line + "\n";
  return text;
}

struct BadFile {
  std::string name;
  // Makes the file in `dir` and returns its path.
  std::function<std::string(const std::string& dir)> make;
  bool asPlainUser = false;
  // The scan's description for the file's path.
  std::function<std::string(const std::string& path)> expected;
};

void PrintTo(const BadFile& c, std::ostream* os) { *os << c.name; }

std::string openingOnly(const std::string& path) {
  return expectedScan(false, "Opening: " + path + "\n", "", {kPrevious});
}

std::vector<BadFile> badFiles() {
  std::vector<BadFile> all;
  {
    // Lines of every byte value but LF between the records: they are lines like any other.
    BadFile c;
    c.name = "BinaryData";
    c.make = [](const std::string& dir) {
      std::string binary;
      for (int b = 0; b < 256; ++b)
        if (b != '\n') binary += static_cast<char>(b);
      const std::string path = dir + "/binary.s19";
      return writeFile(path, binary + "\n" + H + "\n" + binary + "\n" + D1 + "\n" + E + "\n")
                 ? path : "";
    };
    c.expected = [](const std::string& path) {
      return expectedScan(true,
                          "Opening: " + path + "\nHeader found on line 2\nEnd Block found on "
                          "line 5\nData records found: 1\n",
                          "RecordCount=3\nTotalBytes=33\n", {H, D1, E}, {3, 33});
    };
    all.push_back(c);
  }
  {
    // A NUL byte is a character of its line: a record holding some is kept as it is.
    BadFile c;
    c.name = "NulBytes";
    c.make = [](const std::string& dir) {
      const std::string nuls(16, '\0');
      const std::string path = dir + "/nul.s19";
      return writeFile(path, nuls + "\n" + H + "\nS1" + nuls + "05\n" + E + "\n" + nuls) ? path
                                                                                          : "";
    };
    c.expected = [](const std::string& path) {
      return expectedScan(true,
                          "Opening: " + path + "\nHeader found on line 2\nEnd Block found on "
                          "line 4\nData records found: 1\n",
                          "RecordCount=3\nTotalBytes=14\n",
                          {H, "S1" + std::string(16, '\0') + "05", E}, {3, 14});
    };
    all.push_back(c);
  }
  {
    // One line of 100 MB without a line end: a header that never ends.
    BadFile c;
    c.name = "OneLineOf100MB";
    c.make = [](const std::string& dir) {
      const std::string path = dir + "/long.s19";
      std::ofstream file(path, std::ios::binary);
      file << "S0";
      const std::string block(1 << 20, 'A');
      for (int i = 0; i < 100; ++i) file << block;
      return file.flush() ? path : "";
    };
    c.expected = [](const std::string& path) {
      const std::string line = "S0" + std::string(100u << 20, 'A');
      return expectedScan(false,
                          "Opening: " + path +
                              "\nHeader found on line 1\nData records found: 0\n"
                              "ERROR: No footer found in file.\n",
                          "TargetHwId=0xAAAAAAAA (Unknown Device)\n"
                          "SubDeviceId=0xAAAAAAAA (Unknown Device)\nRecordCount=\nTotalBytes=\n",
                          {line});
    };
    all.push_back(c);
  }
  {
    BadFile c;
    c.name = "ADirectory";
    c.make = [](const std::string& dir) {
      const std::string path = dir + "/folder.s19";
      return ::mkdir(path.c_str(), 0755) == 0 ? path : "";
    };
    c.expected = openingOnly;
    all.push_back(c);
  }
  {
    BadFile c;
    c.name = "NoReadPermission";
    c.asPlainUser = true;
    c.make = [](const std::string& dir) {
      const std::string path = dir + "/locked.s19";
      // The folder must let the plain user reach the file.
      const bool made = writeFile(path, lines({H, D1, E})) && ::chmod(path.c_str(), 0) == 0 &&
                        ::chmod(dir.c_str(), 0755) == 0;
      return made ? path : "";
    };
    c.expected = openingOnly;
    all.push_back(c);
  }
  {
    BadFile c;
    c.name = "PathWithSpacesAndNonAsciiLetters";
    c.make = [](const std::string& dir) {
      const std::string folder = dir + "/Mes images é ü";
      const std::string path = folder + "/Prüfbild 画像 ø.s19";
      return ::mkdir(folder.c_str(), 0755) == 0 && writeFile(path, lines({H, D1, D2, E})) ? path
                                                                                         : "";
    };
    c.expected = [](const std::string& path) {
      return expectedScan(true,
                          "Opening: " + path + "\nHeader found on line 1\nEnd Block found on "
                          "line 4\nData records found: 2\n",
                          "RecordCount=4\nTotalBytes=44\n", {H, D1, D2, E}, {4, 44});
    };
    all.push_back(c);
  }
  {
    // A FIFO nobody writes to reads as an empty file instead of waiting for a writer forever.
    BadFile c;
    c.name = "AFifoWithoutAWriter";
    c.make = [](const std::string& dir) {
      const std::string path = dir + "/fifo.s19";
      return ::mkfifo(path.c_str(), 0644) == 0 ? path : "";
    };
    c.expected = [](const std::string& path) {
      return expectedScan(false,
                          "Opening: " + path +
                              "\nData records found: 0\nERROR: No header found in file.\n",
                          "RecordCount=\nTotalBytes=\n", {});
    };
    all.push_back(c);
  }
  return all;
}

class BadFileTable : public testing::TestWithParam<BadFile> {};

TEST_P(BadFileTable, IsScannedByTheRulesOrRefusedWithTheRightLog) {
  const BadFile& c = GetParam();
  TempDir dir;
  const std::string path = c.make(dir.path());
  ASSERT_FALSE(path.empty()) << "the file could not be made";

  EXPECT_EQ(scanInChild(path, c.asPlainUser), c.expected(path));
}

INSTANTIATE_TEST_SUITE_P(Files, BadFileTable, testing::ValuesIn(badFiles()),
                         [](const auto& info) { return info.param.name; });

// The records are in memory once the file has been scanned: removing the file before the
// upload changes nothing.
TEST(BadFiles, AFileRemovedBetweenScanAndUploadStillUploads) {
  TempDir dir;
  const std::string path = dir.path() + "/gone.s19";
  ASSERT_TRUE(writeFile(path, lines({H, D1, D2, E})));
  RecordList records;
  ScanTotals totals;
  FieldsAndLog out;
  ASSERT_TRUE(scanImage(path, false, records, totals, out));
  ASSERT_EQ(::unlink(path.c_str()), 0);

  sim::DeviceBehaviour behaviour;
  behaviour.instant = true;
  LinkedDevice device(behaviour);
  LogSink sink;
  const RunFigures run = runBoundedUpload(path, device.settings(), records, sink, 15s);

  ASSERT_TRUE(run.endedInTime);
  EXPECT_EQ(run.result, 0);
  EXPECT_EQ(sink.completions(), std::vector<bool>{true});
  EXPECT_EQ(sink.log(), "Opening: " + path +
                            "\nPort: COM7.\nSent:    Initiate program upload\nRecieved: ACK\n"
                            "Sent:    File header information (S0)\nRecieved: READY_TX\n"
                            "Transfer successful.\n");
  EXPECT_EQ(device.sim().records(), (std::vector<std::string>{H, D1, D2, E}));
}

}  // namespace
}  // namespace pyrelle::robust
