#include "upload/status_report.h"

#include <optional>

#include "comm/reply_grammar.h"
#include "text/hex_digit.h"

namespace pyrelle {
namespace {

// Digits the reply grammar has checked already.
unsigned hexValue(std::string_view digits) {
  unsigned value = 0;
  for (const char c : digits) value = value * 16 + static_cast<unsigned>(hexDigitValue(c));
  return value;
}

std::string badChecksum(std::uint64_t recordNumber) {
  return "Bad checksum on record " + std::to_string(recordNumber) + ".";
}

// Sentences of error reports of class 00; nullptr where the code has none.
const char* class00ErrorText(unsigned code, ReportPhase phase) {
  switch (code) {
    case 0x1001: return "Bad image checksum.";
    case 0x1004:
      // The transfer phase has always written this one without its period.
      return phase == ReportPhase::Transfer ? "Incorrect number of records recieved"
                                            : "Incorrect number of records recieved.";
    case 0x1005: return "This file is not intended for this hardware.";
    case 0x1008: return "The device didn't recognize a record.";
    case 0x1009: return "This file will not fit on this hardware.";
    case 0x1011: return "This file contains records that are outside the range of this hardware.";
    case 0x1015: return "This file is not compatible with this hardware revision.";
    default: return nullptr;
  }
}

// Sentences of error reports of class FE; nullptr where the code has none.
const char* classFeErrorText(unsigned code) {
  switch (code) {
    case 10: return "Bad image checksum.";
    case 11: return "An internal timeout has occured on the device.";
    case 12: return "The device timed out waiting for data from Pyrelle.";
    case 13: return "Incorrect number of records recieved.";
    case 14: return "This file is not intended for this hardware.";
    case 15: return "This file is not compatible with this hardware.";
    case 16: return "This file is not compatible with this hardware revision.";
    case 17: return "The initial record is not the expected type.";
    case 18: return "An unexpected record was encountered.";
    case 19: return "The initial record appears to be incorrectly formed.";
    case 20: return "The device didn't recognize a record.";
    case 21: return "This file contains records that are outside the range of this hardware.";
    case 24: return "This file will not fit on this hardware.";
    case 25: return "The device encountered an error while interpreting the file.";
    default: return nullptr;
  }
}

}  // namespace

std::string statusReportText(std::string_view reply, ReportPhase phase,
                             std::uint64_t recordNumber) {
  const std::string asReceived(reply);
  const std::optional<ReplyKind> kind = replyKind(reply);
  if (kind != ReplyKind::Error && kind != ReplyKind::Warning) return asReceived;
  // The digits after the letter: the status class as two, the status code as the rest.
  const unsigned statusClass = hexValue(reply.substr(1, 2));
  const unsigned code = hexValue(reply.substr(3));

  if (kind == ReplyKind::Warning) {
    if ((statusClass == 0x00 && code == 0x1000) || (statusClass == 0xFE && code == 0))
      return badChecksum(recordNumber);
    return asReceived;
  }

  const char* text = nullptr;
  if (statusClass == 0x00) {
    if (code == 0x1000) return badChecksum(recordNumber);
    text = class00ErrorText(code, phase);
  } else if (statusClass == 0xFE) {
    if (code == 9) return badChecksum(recordNumber);
    text = classFeErrorText(code);
  }
  return text != nullptr ? std::string(text) : asReceived;
}

}  // namespace pyrelle
