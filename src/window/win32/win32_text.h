#pragma once
// Texts cross between the behaviour (UTF-8 std::string) and Win32 (UTF-16) only here, through
// the conversions of text/utf16.h.

#include "text/utf16.h"

namespace pyrelle {

inline std::wstring toWide(std::string_view utf8) { return utf16FromUtf8(utf8); }
inline std::string toUtf8(std::wstring_view wide) { return utf8FromUtf16(wide); }
// The system's ANSI code page, as the command line is compared.
inline std::string toAnsi(std::wstring_view wide) { return ansiFromUtf16(wide); }

}  // namespace pyrelle
