// The rich edit library comes from the system folder only, never from the program's folder:
// a riched20.dll stands beside this program (the zip unpacks anywhere). Run with Wine loading
// riched20 as Windows does, from the file its search finds (WINEDLLOVERRIDES=riched20=n,b);
// by default Wine would put its own in place of any file of that name.

#include <windows.h>

#include <gtest/gtest.h>

#include <cwctype>
#include <filesystem>
#include <string>

#include "window/win32/pyrelle_view.h"

namespace pyrelle {
namespace {

std::wstring lowered(std::wstring text) {
  for (wchar_t& c : text) c = static_cast<wchar_t>(std::towlower(c));
  return text;
}

std::wstring moduleFile(HMODULE module) {
  std::wstring path(32768, L'\0');
  path.resize(GetModuleFileNameW(module, path.data(), static_cast<DWORD>(path.size())));
  return path;
}

TEST(RichEditLibrary, IsLoadedFromTheSystemFolderOnly) {
  const std::filesystem::path programFolder = std::filesystem::path(moduleFile(nullptr)).parent_path();
  ASSERT_TRUE(std::filesystem::exists(programFolder / L"riched20.dll"))
      << "the stand-in riched20.dll is missing beside the program";

  ASSERT_TRUE(registerControlClasses());
  const HMODULE loaded = GetModuleHandleW(L"riched20.dll");
  ASSERT_NE(loaded, nullptr);
  EXPECT_EQ(GetProcAddress(loaded, "pyrelleStandIn"), nullptr)
      << "the riched20.dll beside the program was loaded: " << lowered(moduleFile(loaded)).c_str();
  wchar_t system[MAX_PATH] = {};
  ASSERT_GT(GetSystemDirectoryW(system, MAX_PATH), 0u);
  EXPECT_EQ(lowered(std::filesystem::path(moduleFile(loaded)).parent_path().wstring()),
            lowered(system));
  WNDCLASSEXW richEdit{};
  richEdit.cbSize = sizeof richEdit;
  EXPECT_TRUE(GetClassInfoExW(nullptr, L"RichEdit20W", &richEdit));
}

}  // namespace
}  // namespace pyrelle
