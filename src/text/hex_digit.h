#pragma once
// Hexadecimal digits as record lines, device replies and options write them: either case.

namespace pyrelle {

// The value of one hexadecimal digit, or -1 when `c` is none.
constexpr int hexDigitValue(char c) noexcept {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

constexpr bool isHexDigit(char c) noexcept { return hexDigitValue(c) >= 0; }

}  // namespace pyrelle
