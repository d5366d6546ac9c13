#pragma once
// Text from a device or a file is data: on a terminal its control characters must show, not act.

#include <string>
#include <string_view>

namespace pyrelle::cli {

// The text with every control character but "\n" and "\t" made visible: C0 controls and DEL in
// caret notation ("^[" for ESC, "^?" for DEL), C1 controls (U+0080 to U+009F) as "\u0080" to
// "\u009f", and bytes that are not well-formed UTF-8 as "\xNN". Everything else is kept.
std::string visibleText(std::string_view text);

}  // namespace pyrelle::cli
