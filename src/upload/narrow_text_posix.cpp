#include "upload/narrow_text.h"

#include <cstddef>

#include "text/utf8.h"

namespace pyrelle {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD

}  // namespace

void appendNarrowText(std::string& out, std::string_view narrow) {
  while (!narrow.empty()) {
    const std::size_t length = utf8SequenceLength(narrow);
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
