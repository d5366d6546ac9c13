#include "upload/narrow_text.h"

#include "text/utf16.h"

namespace pyrelle {

void appendNarrowText(std::string& out, std::string_view narrow) {
  out += utf8FromUtf16(utf16FromAnsi(narrow));
}

}  // namespace pyrelle
