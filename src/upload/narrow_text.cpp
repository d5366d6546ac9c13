#include "upload/narrow_text.h"

#include <cstddef>

namespace pyrelle {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD

bool isContinuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// Length of the well-formed UTF-8 sequence at the start of `s`, 0 when there is none.
std::size_t sequenceLength(std::string_view s) {
  const auto b0 = static_cast<unsigned char>(s[0]);
  if (b0 < 0x80) return 1;
  std::size_t length = 0;
  unsigned char low = 0x80;  // allowed range of the second byte, which rules out
  unsigned char high = 0xBF; // overlong forms, surrogates and values above U+10FFFF
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    length = 2;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    length = 3;
    if (b0 == 0xE0) low = 0xA0;
    if (b0 == 0xED) high = 0x9F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    length = 4;
    if (b0 == 0xF0) low = 0x90;
    if (b0 == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  if (s.size() < length) return 0;
  const auto b1 = static_cast<unsigned char>(s[1]);
  if (b1 < low || b1 > high) return 0;
  for (std::size_t i = 2; i < length; ++i) {
    if (!isContinuation(static_cast<unsigned char>(s[i]))) return 0;
  }
  return length;
}

}  // namespace

void appendNarrowText(std::string& out, std::string_view narrow) {
  while (!narrow.empty()) {
    const std::size_t length = sequenceLength(narrow);
    if (length == 0) {
      out += kReplacement;
      narrow.remove_prefix(1);
    } else {
      out += narrow.substr(0, length);
      narrow.remove_prefix(length);
    }
  }
}

}  // namespace pyrelle
