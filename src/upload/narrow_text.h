#pragma once
// Device replies and record lines are narrow byte strings; the log is UTF-8 text. This is the
// one place where the first become the second, in narrow_text_<os>.cpp.

#include <string>
#include <string_view>

namespace pyrelle {

// Appends `narrow` to `out` as UTF-8, so whatever a device sends, the log stays valid text.
// Linux: well-formed UTF-8 sequences are kept as they are, every other byte becomes U+FFFD.
// Windows: each byte is read in the system's ANSI code page, as Windows programs read narrow
// text (0xB0 is a degree sign under code page 1252).
void appendNarrowText(std::string& out, std::string_view narrow);

}  // namespace pyrelle
