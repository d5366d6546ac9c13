#include <windows.h>

#include <system_error>

#include "results/durable_append.h"
#include "text/utf16.h"

namespace pyrelle::results {
namespace {

std::string lastErrorText() {
  return std::system_category().message(static_cast<int>(GetLastError()));
}

}  // namespace

bool appendDurably(const std::string& path, std::string_view text, std::string& error) {
  // FILE_APPEND_DATA alone: every write lands at the end, whoever else appends.
  const HANDLE file = CreateFileW(utf16FromUtf8(path).c_str(), FILE_APPEND_DATA,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    error = lastErrorText();
    return false;
  }
  DWORD written = 0;
  const bool ok = WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written,
                            nullptr) &&
                  written == text.size() && FlushFileBuffers(file);
  if (!ok) error = lastErrorText();
  CloseHandle(file);
  return ok;
}

}  // namespace pyrelle::results
