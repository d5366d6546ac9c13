/*
 * Rewrites text so that its control characters and broken bytes show on a terminal. One pass takes
 * the first branch that fits, single ASCII bytes before UTF-8 sequences.
 */
#include "cli/terminal_text.h"

#include <cstddef>
#include <cstdint>

#include "text/utf8.h"

namespace pyrelle::cli {
namespace {

constexpr char kHexDigits[] = "0123456789abcdef";

void appendHexEscape(std::string& out, std::string_view prefix, std::uint8_t value) {
  out += prefix;
  out += kHexDigits[value >> 4];
  out += kHexDigits[value & 0x0F];
}

}  // namespace

std::string visibleText(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    const auto c = static_cast<std::uint8_t>(text[i]);
    if (c == '\n' || c == '\t') {
      out += static_cast<char>(c);
      ++i;
    } else if (c < 0x20) {
      out += '^';
      // ESC is 0x1B; adding 0x40 gives 0x5B, '['.
      out += static_cast<char>(c + 0x40);
      ++i;
    } else if (c == 0x7F) {
      out += "^?";
      ++i;
    } else if (c < 0x80) {
      out += static_cast<char>(c);
      ++i;
    } else if (const std::size_t length = utf8SequenceLength(text.substr(i)); length == 0) {
      // Passes one byte only, so a valid character right after a stray byte is still kept.
      appendHexEscape(out, "\\x", c);
      ++i;
    } else if (c == 0xC2 && static_cast<std::uint8_t>(text[i + 1]) <= 0x9F) {
      // U+0080 to U+009F: C1 controls, which some terminals act on (CSI is U+009B).
      appendHexEscape(out, "\\u00", static_cast<std::uint8_t>(text[i + 1]));
      // U+009B is C2 9B: the second byte is the code point itself.
      i += 2;
    } else {
      out.append(text.substr(i, length));
      i += length;
    }
  }
  return out;
}

}  // namespace pyrelle::cli
