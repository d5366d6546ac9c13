#include "image/record_line.h"

#include <cstddef>

#include "text/hex_digit.h"

namespace pyrelle {

namespace {

constexpr std::string_view kUnknownDevice = " (Unknown Device)";

// Offsets and widths of the header's two identifiers, and the shortest header that has them.
constexpr std::size_t kTargetOffset = 8;
constexpr std::size_t kSubDeviceOffset = 16;
constexpr std::size_t kIdWidth = 8;
constexpr std::size_t kMinHeaderForIds = 30;

bool isLineSpace(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

// The run of hex digits at the start of a field of at most 8 characters, so the value always
// fits 32 unsigned bits.
struct HexRun {
  std::uint32_t value = 0;
  std::size_t digits = 0;
};

HexRun readHexRun(std::string_view field) {
  HexRun run;
  for (char c : field) {
    const int digit = hexDigitValue(c);
    if (digit < 0) break;
    run.value = run.value * 16 + static_cast<std::uint32_t>(digit);
    ++run.digits;
  }
  return run;
}

// An identifier is read into a signed 32-bit value: a field with no leading hex digit, or with a
// value that does not fit, names no known device.
std::optional<std::int32_t> identifierValue(std::string_view field) {
  const HexRun run = readHexRun(field);
  if (run.digits == 0 || run.value > 0x7FFFFFFFu) return std::nullopt;
  return static_cast<std::int32_t>(run.value);
}

std::string_view targetKindSuffix(std::string_view field) {
  const auto value = identifierValue(field);
  if (!value) return kUnknownDevice;
  switch (*value & 0xFF) {
    case 1: return " (Analog TX)";
    case 2: return " (Analog RX)";
    case 3: return " (Digital TX)";
    case 4: return " (Digital RX)";
    default: return kUnknownDevice;
  }
}

std::string_view subDeviceKindSuffix(std::string_view field) {
  const auto value = identifierValue(field);
  if (!value) return kUnknownDevice;
  if (*value >= 0x1001 && *value <= 0x1003) return " (PIC)";
  if (*value == 0x2001) return " (FPGA)";
  return kUnknownDevice;
}

std::string identifierText(std::string_view field, std::string_view suffix) {
  std::string text;
  text.reserve(2 + field.size() + suffix.size());
  text.append("0x").append(field).append(suffix);
  return text;
}

}  // namespace

std::string_view trimRecordLine(std::string_view line) {
  std::size_t begin = 0;
  std::size_t end = line.size();
  while (begin < end && isLineSpace(line[begin])) ++begin;
  while (end > begin && isLineSpace(line[end - 1])) --end;
  return line.substr(begin, end - begin);
}

RecordKind classifyRecordLine(std::string_view line) {
  if (line.size() < 2) return RecordKind::Other;
  const char first = line[0];
  const char second = line[1];
  if (first == '/' && second == '*') return RecordKind::CommentOpen;
  if (first != 'S' && first != 's') return RecordKind::Other;
  switch (second) {
    case '0': return RecordKind::Header;
    case '1':
    case '2':
    case '3': return RecordKind::Data;
    case '5': return RecordKind::RecordCount;
    case '7':
    case '8':
    case '9': return RecordKind::EndBlock;
    default: return RecordKind::Other;
  }
}

std::int32_t recordByteCount(std::string_view line) {
  if (line.size() <= 2) return 0;
  return static_cast<std::int32_t>(readHexRun(line.substr(2, 2)).value);
}

bool containsCommentClose(std::string_view line) {
  // Looks for the rarer '/' and checks the character before it, so a long run of '*' costs
  // one pass.
  for (std::size_t from = 1; from < line.size();) {
    const std::size_t slash = line.find('/', from);
    if (slash == std::string_view::npos) return false;
    if (line[slash - 1] == '*') return true;
    from = slash + 1;
  }
  return false;
}

std::optional<HeaderIds> decodeHeaderIds(std::string_view line) {
  if (line.size() < kMinHeaderForIds || classifyRecordLine(line) != RecordKind::Header) {
    return std::nullopt;
  }
  const std::string_view target = line.substr(kTargetOffset, kIdWidth);
  const std::string_view subDevice = line.substr(kSubDeviceOffset, kIdWidth);
  return HeaderIds{identifierText(target, targetKindSuffix(target)),
                   identifierText(subDevice, subDeviceKindSuffix(subDevice))};
}

}  // namespace pyrelle
