#include "window/win32/win32_text.h"

#include <windows.h>

namespace pyrelle {

namespace {

std::string narrow(std::wstring_view wide, UINT codePage) {
  if (wide.empty()) return {};
  const int size = static_cast<int>(wide.size());
  const int length = WideCharToMultiByte(codePage, 0, wide.data(), size, nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(length), '\0');
  WideCharToMultiByte(codePage, 0, wide.data(), size, out.data(), length, nullptr, nullptr);
  return out;
}

}  // namespace

std::wstring toWide(std::string_view utf8) {
  if (utf8.empty()) return {};
  const int size = static_cast<int>(utf8.size());
  const int length = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, nullptr, 0);
  std::wstring out(static_cast<std::size_t>(length), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, out.data(), length);
  return out;
}

std::string toUtf8(std::wstring_view wide) { return narrow(wide, CP_UTF8); }

std::string toAnsi(std::wstring_view wide) { return narrow(wide, CP_ACP); }

}  // namespace pyrelle
