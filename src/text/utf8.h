#pragma once
// The one reading of UTF-8 shared by the log and the terminal.

#include <cstddef>
#include <filesystem>
#include <string_view>

namespace pyrelle {

// Length of the well-formed UTF-8 sequence at the start of `text` (1 for an ASCII byte), 0 when
// there is none: overlong forms, surrogates, values above U+10FFFF, stray continuation bytes
// and sequences cut short by the end of `text` are not well formed.
std::size_t utf8SequenceLength(std::string_view text);

// A file name given as UTF-8 (a command-line argument, say), as the system's path type: on
// Windows a narrow name would be read in the ANSI code page instead.
std::filesystem::path pathFromUtf8(std::string_view utf8);

}  // namespace pyrelle
