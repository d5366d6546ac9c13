#include "app/win32/last_dir_store.h"

#include <windows.h>

#include <vector>

#include "app/app_settings.h"
#include "window/win32/win32_text.h"

namespace pyrelle {

namespace {

std::wstring keyPath(const std::wstring& appName) {
  return L"Software\\" + toWide(kSettingsCompany) + L"\\" + appName;
}

}  // namespace

std::wstring readLastDir(const std::wstring& appName) {
  const std::wstring key = keyPath(appName);
  const std::wstring value = toWide(kLastDirValue);
  DWORD bytes = 0;
  if (RegGetValueW(HKEY_CURRENT_USER, key.c_str(), value.c_str(), RRF_RT_REG_SZ, nullptr, nullptr,
                   &bytes) != ERROR_SUCCESS) {
    return {};
  }
  std::vector<wchar_t> text(bytes / sizeof(wchar_t) + 1, L'\0');
  bytes = static_cast<DWORD>(text.size() * sizeof(wchar_t));
  // Read as the terminated text the registry gives back, whatever was stored after a NUL.
  if (RegGetValueW(HKEY_CURRENT_USER, key.c_str(), value.c_str(), RRF_RT_REG_SZ, nullptr,
                   text.data(), &bytes) != ERROR_SUCCESS) {
    return {};
  }
  return text.data();
}

bool writeLastDir(const std::wstring& appName, const std::wstring& lastDir) {
  const std::wstring value = toWide(kLastDirValue);
  const auto bytes = static_cast<DWORD>((lastDir.size() + 1) * sizeof(wchar_t));
  return RegSetKeyValueW(HKEY_CURRENT_USER, keyPath(appName).c_str(), value.c_str(), REG_SZ,
                         lastDir.c_str(), bytes) == ERROR_SUCCESS;
}

}  // namespace pyrelle
