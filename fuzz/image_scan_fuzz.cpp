// Any bytes as an image file: the scan must end, agree with the line rules applied line by
// line, and never read or write out of bounds.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "image/image_scanner.h"
#include "image/record_line.h"
#include "image/record_list.h"

namespace {

using namespace pyrelle;

class NullOutput : public IScanOutput {
 public:
  void replaceLog(const std::string&) override {}
  void appendLog(const std::string&) override {}
  void setField(InfoField, const std::string&) override {}
};

void check(bool condition) {
  if (!condition) std::abort();
}

bool isLineSpace(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

// Properties every line rule keeps for any line.
void checkLineRules(std::string_view raw) {
  const std::string_view line = trimRecordLine(raw);
  check(line.data() >= raw.data() && line.data() + line.size() <= raw.data() + raw.size());
  check(line.empty() || (!isLineSpace(line.front()) && !isLineSpace(line.back())));
  const std::int32_t count = recordByteCount(line);
  check(count >= 0 && count <= 255);
  const RecordKind kind = classifyRecordLine(line);
  const auto ids = decodeHeaderIds(line);
  check(ids.has_value() == (kind == RecordKind::Header && line.size() >= 30));
  if (ids) {
    check(ids->targetHwId.compare(0, 10, "0x" + std::string(line.substr(8, 8))) == 0);
    check(ids->subDeviceId.compare(0, 10, "0x" + std::string(line.substr(16, 8))) == 0);
  }
  if (containsCommentClose(line)) check(line.find("*/") != std::string_view::npos);
  else check(line.find("*/") == std::string_view::npos);
}

// What the scan should keep: the stored lines and their byte total, by the line rules alone.
struct Expected {
  std::vector<std::string_view> records;
  std::int64_t bytes = 0;
  bool header = false;
  bool end = false;
};

Expected expectedScan(std::string_view text) {
  Expected e;
  bool inComment = false;
  while (true) {
    const std::size_t lf = text.find('\n');
    const std::string_view raw = text.substr(0, lf);
    checkLineRules(raw);
    const std::string_view line = trimRecordLine(raw);
    if (inComment) {
      inComment = !containsCommentClose(line);
    } else {
      const RecordKind kind = classifyRecordLine(line);
      if (kind == RecordKind::CommentOpen) {
        inComment = !containsCommentClose(line);
      } else if (kind != RecordKind::Other) {
        e.header = e.header || kind == RecordKind::Header;
        e.end = e.end || kind == RecordKind::EndBlock;
        e.records.push_back(line);
        e.bytes += recordByteCount(line);
      }
    }
    if (lf == std::string_view::npos) break;
    text.remove_prefix(lf + 1);
  }
  return e;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const int fd = ::memfd_create("image", MFD_CLOEXEC);
  check(fd >= 0);
  check(::ftruncate(fd, 0) == 0);
  check(::pwrite(fd, data, size, 0) == static_cast<ssize_t>(size));
  static const std::string path = "/proc/self/fd/" + std::to_string(fd);

  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const Expected expected = expectedScan(text);

  // The log mode changes only what is written; either half of the inputs tries one.
  {
    const bool verbose = size % 2 == 1;
    RecordList records;
    ScanTotals totals;
    NullOutput out;
    const bool usable = scanImage(path, verbose, records, totals, out);
    check(usable == (expected.header && expected.end));
    check(records.size() == expected.records.size());
    for (std::size_t i = 0; i < records.size(); ++i) check(records.at(i) == expected.records[i]);
    if (usable) {
      check(totals.recordCount == static_cast<std::int32_t>(expected.records.size()));
      check(totals.totalBytes == expected.bytes);
    }
  }
  return 0;
}
