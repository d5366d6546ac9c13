#include "text/utf16.h"

#include <windows.h>

namespace pyrelle {
namespace {

std::string narrow(std::wstring_view utf16, UINT codePage) {
  if (utf16.empty()) return {};
  const int size = static_cast<int>(utf16.size());
  const int length =
      WideCharToMultiByte(codePage, 0, utf16.data(), size, nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(length), '\0');
  WideCharToMultiByte(codePage, 0, utf16.data(), size, out.data(), length, nullptr, nullptr);
  return out;
}

std::wstring widen(std::string_view text, UINT codePage) {
  if (text.empty()) return {};
  const int size = static_cast<int>(text.size());
  const int length = MultiByteToWideChar(codePage, 0, text.data(), size, nullptr, 0);
  std::wstring out(static_cast<std::size_t>(length), L'\0');
  MultiByteToWideChar(codePage, 0, text.data(), size, out.data(), length);
  return out;
}

}  // namespace

std::wstring utf16FromUtf8(std::string_view utf8) { return widen(utf8, CP_UTF8); }

std::wstring utf16FromAnsi(std::string_view ansi) { return widen(ansi, CP_ACP); }

std::string utf8FromUtf16(std::wstring_view utf16) { return narrow(utf16, CP_UTF8); }

std::string ansiFromUtf16(std::wstring_view utf16) { return narrow(utf16, CP_ACP); }

}  // namespace pyrelle
