/*
 * Gathers an S-record character by character and then checks the finished text. The caller feeds
 * characters until Complete, passes the text to checkRecord, and calls reset before the next
 * record; a Malformed character is not stored.
 */
#include "devicesim/record_framer.h"

#include "text/hex_digit.h"

namespace pyrelle::sim {
namespace {

int byteAt(const std::string& record, std::size_t pos) {
  return hexDigitValue(record[pos]) * 16 + hexDigitValue(record[pos + 1]);
}

// Address bytes by record type; 0 for a type no loader knows.
std::size_t addressBytes(char type) {
  switch (type) {
    case '0': case '1': case '5': case '9': return 2;
    case '2': case '6': case '8': return 3;
    case '3': case '7': return 4;
    default: return 0;
  }
}

}  // namespace

FrameState RecordFramer::feed(char c) {
  const std::size_t have = text_.size();
  if (have == 0) {
    if (c != 'S' && c != 's') return FrameState::Malformed;
  } else if (have == 1) {
    if (c < '0' || c > '9') return FrameState::Malformed;
  } else if (!isHexDigit(c)) {
    return FrameState::Malformed;
  }
  text_.push_back(c);
  // The count byte gives the total length: "S903" means 4 + 2 * 3 = 10 characters.
  if (text_.size() == 4) expected_ = 4 + 2 * static_cast<std::size_t>(byteAt(text_, 2));
  return expected_ != 0 && text_.size() == expected_ ? FrameState::Complete
                                                     : FrameState::NeedMore;
}

void RecordFramer::reset() {
  text_.clear();
  expected_ = 0;
}

RecordCheck checkRecord(const std::string& record) {
  const std::size_t address = addressBytes(record[1]);
  const auto count = static_cast<std::size_t>(byteAt(record, 2));
  // The count must cover at least the address and the checksum byte.
  if (address == 0 || count < address + 1) return RecordCheck::Unrecognised;
  unsigned sum = 0;
  for (std::size_t pos = 2; pos + 2 < record.size(); pos += 2) sum += byteAt(record, pos);
  // The checksum is the inverted low byte of the sum: for S9030000FC, 03 + 00 + 00 = 03, inverted
  // FC.
  const unsigned expected = ~sum & 0xFFu;
  return expected == static_cast<unsigned>(byteAt(record, record.size() - 2))
             ? RecordCheck::Good
             : RecordCheck::BadChecksum;
}

bool isEndRecord(const std::string& record) {
  return record.size() >= 2 && (record[1] == '7' || record[1] == '8' || record[1] == '9');
}

}  // namespace pyrelle::sim
