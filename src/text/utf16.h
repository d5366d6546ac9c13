#pragma once
// Our text is UTF-8; Win32 wide calls (console, command line, registry, files) take UTF-16.
// Windows only (utf16_win32.cpp).

#include <string>
#include <string_view>

namespace pyrelle {

std::wstring utf16FromUtf8(std::string_view utf8);
std::string utf8FromUtf16(std::wstring_view utf16);
// In the system's ANSI code page; characters it lacks become its default character.
std::string ansiFromUtf16(std::wstring_view utf16);
// Text in the system's ANSI code page, every byte read as that page has it.
std::wstring utf16FromAnsi(std::string_view ansi);

}  // namespace pyrelle
