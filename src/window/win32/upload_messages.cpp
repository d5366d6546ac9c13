/*
 * Carries a log text through a window message as a BSTR: one function allocates and posts it, the
 * other copies and frees it, so a posted text must be taken exactly once.
 */
#include "window/win32/upload_messages.h"

#include <oleauto.h>

#include "window/win32/win32_text.h"

namespace pyrelle {

bool postUploadLogText(HWND window, UINT message, const std::string& text) {
  const std::wstring wide = toWide(text);
  BSTR carried = SysAllocStringLen(wide.data(), static_cast<UINT>(wide.size()));
  if (carried == nullptr) return false;
  if (PostMessageW(window, message, 0, reinterpret_cast<LPARAM>(carried))) return true;
  SysFreeString(carried);
  return false;
}

std::string takeUploadLogText(LPARAM lParam) {
  BSTR carried = reinterpret_cast<BSTR>(lParam);
  // A BSTR knows its length; it may hold NULs.
  std::string text = toUtf8(std::wstring_view(carried, carried == nullptr ? 0 : SysStringLen(carried)));
  // Null needs no branch here, as SysFreeString ignores it.
  SysFreeString(carried);
  return text;
}

}  // namespace pyrelle
