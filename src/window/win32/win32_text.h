#pragma once
// Texts cross between the behaviour (UTF-8 std::string) and Win32 (UTF-16) only here.

#include <string>
#include <string_view>

namespace pyrelle {

std::wstring toWide(std::string_view utf8);
std::string toUtf8(std::wstring_view wide);
// The system's ANSI code page, as the command line is compared. Characters it lacks become
// the code page's default character.
std::string toAnsi(std::wstring_view wide);

}  // namespace pyrelle
