#include "app/win32/registry_settings_store.h"

#include <windows.h>

#include <vector>

#include "window/win32/win32_text.h"

namespace pyrelle {

namespace {

std::wstring keyPath(const std::wstring& appName) {
  return L"Software\\" + toWide(kSettingsCompany) + L"\\" + appName;
}

}  // namespace

std::string RegistrySettingsStore::readLastDir() {
  const std::wstring key = keyPath(appName_);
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
  return toUtf8(text.data());
}

void RegistrySettingsStore::writeLastDir(const std::string& lastDir) {
  const std::wstring value = toWide(kLastDirValue);
  const std::wstring text = toWide(lastDir);
  const auto bytes = static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t));
  RegSetKeyValueW(HKEY_CURRENT_USER, keyPath(appName_).c_str(), value.c_str(), REG_SZ, text.c_str(),
                  bytes);
}

}  // namespace pyrelle
