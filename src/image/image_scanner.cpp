#include "image/image_scanner.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <new>
#include <string_view>

#include "image/image_file.h"
#include "image/record_line.h"

namespace pyrelle {

namespace {

// Big enough that the system calls cost nothing next to the line work, small enough to stay
// in the cache while its lines are copied out.
constexpr std::size_t kChunkBytes = 256 * 1024;

std::string_view trimFront(std::string_view text) {
  const std::string_view trimmed = trimRecordLine(text);
  // Trailing blanks stay: more of the line may follow them.
  return trimmed.empty() ? std::string_view() : text.substr(trimmed.data() - text.data());
}

std::int32_t saturatedInt32(std::int64_t value) {
  return value > std::numeric_limits<std::int32_t>::max()
             ? std::numeric_limits<std::int32_t>::max()
             : static_cast<std::int32_t>(value);
}

// The state of one scan and what it does with each line.
class LineScan {
 public:
  LineScan(bool verboseLog, RecordList& records, IScanOutput& out)
      : verboseLog_(verboseLog), records_(records), out_(out) {}

  // `raw` is one line without its LF. When `gathered` is set it is the list's pending text.
  void takeLine(std::string_view raw, bool gathered) {
    const std::string_view line = trimRecordLine(raw);
    bool store = false;
    if (inComment_) {
      if (containsCommentClose(line)) inComment_ = false;
    } else {
      switch (classifyRecordLine(line)) {
        case RecordKind::Header:
          store = true;
          if (!headerSeen_) {
            headerSeen_ = true;
            if (const auto ids = decodeHeaderIds(line)) {
              out_.setField(InfoField::TargetHwId, ids->targetHwId);
              out_.setField(InfoField::SubDeviceId, ids->subDeviceId);
            }
            logAtLine("Header found on line ");
          }
          break;
        case RecordKind::Data:
          store = true;
          ++dataCount_;
          break;
        case RecordKind::RecordCount:
          store = true;
          logAtLine("Record count found on line ");
          break;
        case RecordKind::EndBlock:
          store = true;
          endSeen_ = true;
          logAtLine("End Block found on line ");
          break;
        case RecordKind::CommentOpen:
          inComment_ = !containsCommentClose(line);
          break;
        case RecordKind::Other:
          break;
      }
    }
    if (store) {
      byteTotal_ += recordByteCount(line);
      // A gathered line had its leading blanks skipped, so the trimmed text is a prefix of it.
      if (gathered) {
        records_.commitPending(line.size());
      } else {
        records_.append(line);
      }
    } else if (gathered) {
      records_.dropPending();
    }
    ++lineNumber_;
  }

  bool finish(ScanTotals& totals) {
    if (verboseLog_) out_.appendLog("Data records found: " + std::to_string(dataCount_) + "\n");
    if (!headerSeen_) return fail("ERROR: No header found in file.\n");
    if (!endSeen_) return fail("ERROR: No footer found in file.\n");
    const auto storedCount = static_cast<std::int64_t>(records_.size());
    out_.setField(InfoField::RecordCount, std::to_string(storedCount));
    out_.setField(InfoField::TotalBytes, std::to_string(byteTotal_));
    // The totals are 32-bit for their users; a sum past that keeps the largest value rather
    // than wrapping to a negative one. The fields above show the exact figures.
    totals.recordCount = saturatedInt32(storedCount);
    totals.totalBytes = saturatedInt32(byteTotal_);
    return true;
  }

  // `error` is the log line, or null for a failure that has none of its own.
  bool fail(const char* error) {
    if (error != nullptr) out_.appendLog(error);
    out_.setField(InfoField::RecordCount, "");
    out_.setField(InfoField::TotalBytes, "");
    return false;
  }

 private:
  void logAtLine(const char* what) {
    if (verboseLog_) out_.appendLog(what + std::to_string(lineNumber_) + "\n");
  }

  const bool verboseLog_;
  RecordList& records_;
  IScanOutput& out_;
  // 64-bit so that no file, however large, can wrap them.
  std::int64_t lineNumber_ = 1;
  std::int64_t dataCount_ = 0;
  std::int64_t byteTotal_ = 0;
  bool inComment_ = false;
  bool headerSeen_ = false;
  bool endSeen_ = false;
};

// Feeds every line of the file to `scan`; false when reading fails part-way.
bool readLines(ImageFile& file, RecordList& records, LineScan& scan) {
  if (file.regularSize() > 0) {
    records.reserve(static_cast<std::size_t>(
        std::min<std::uint64_t>(file.regularSize(), std::numeric_limits<std::size_t>::max())));
    file.adviseSequential();
  }

  const auto buffer = std::make_unique<char[]>(kChunkBytes);
  bool lineOpen = false;  // part of the current line was read in an earlier chunk
  for (;;) {
    const std::ptrdiff_t got = file.read(buffer.get(), kChunkBytes);
    if (got < 0) {
      // Lines past the failure were never seen: the file is not usable.
      records.dropPending();
      return false;
    }
    if (got == 0) break;
    std::string_view chunk(buffer.get(), static_cast<std::size_t>(got));
    while (!chunk.empty()) {
      const std::size_t lf = chunk.find('\n');
      const std::string_view piece = chunk.substr(0, lf);
      // A line that goes past the chunk is gathered in the record list's spare room,
      // where it stays if it is stored.
      if (lf == std::string_view::npos || lineOpen) {
        records.appendPending(records.pending().empty() ? trimFront(piece) : piece);
      }
      if (lf == std::string_view::npos) {
        lineOpen = true;
        break;
      }
      if (lineOpen) {
        scan.takeLine(records.pending(), true);
      } else {
        scan.takeLine(piece, false);
      }
      lineOpen = false;
      chunk.remove_prefix(lf + 1);
    }
  }
  if (lineOpen) scan.takeLine(records.pending(), true);
  return true;
}

}  // namespace

bool scanImage(const std::string& imagePath, bool verboseLog, RecordList& records,
               ScanTotals& totals, IScanOutput& out) {
  out.replaceLog("Opening: " + imagePath + "\n");

  ImageFile file(imagePath);
  if (!file.isOpen()) return false;

  records.clear();
  LineScan scan(verboseLog, records, out);
  bool complete = false;
  try {
    complete = readLines(file, records, scan);
  } catch (const std::bad_alloc&) {
    // More text than memory: refuse the file rather than end the program.
    records.clear();
  }
  if (!complete) return scan.fail(nullptr);
  return scan.finish(totals);
}

}  // namespace pyrelle
