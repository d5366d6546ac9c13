#pragma once
// Device replies and record lines are narrow byte strings; the log is UTF-8 text. This is the
// one place where the first become the second.

#include <string>
#include <string_view>

namespace pyrelle {

// Appends `narrow` to `out` as UTF-8: well-formed UTF-8 sequences are kept as they are, every
// other byte becomes U+FFFD, so whatever a device sends, the log stays valid text.
void appendNarrowText(std::string& out, std::string_view narrow);

}  // namespace pyrelle
