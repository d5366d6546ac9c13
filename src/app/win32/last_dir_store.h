#pragma once
// "LastDir" in the per-user registry: HKEY_CURRENT_USER\Software\QX Technologies\<appName>,
// a REG_SZ value directly in that key.

#include <string>

namespace pyrelle {

// Empty when the value is missing or cannot be read.
std::wstring readLastDir(const std::wstring& appName);
// A key that cannot be opened or written is ignored. False then.
bool writeLastDir(const std::wstring& appName, const std::wstring& lastDir);

}  // namespace pyrelle
