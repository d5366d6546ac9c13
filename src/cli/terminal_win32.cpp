#include <windows.h>

#include <cerrno>
#include <system_error>

#include "cli/terminal.h"
#include "text/utf16.h"

namespace pyrelle::cli {
namespace {

HANDLE handleOf(int stream) {
  return GetStdHandle(stream == kStandardError ? STD_ERROR_HANDLE : STD_OUTPUT_HANDLE);
}

bool isConsole(HANDLE handle) {
  DWORD mode = 0;
  return GetConsoleMode(handle, &mode) != 0;
}

// As errno, so that callers keep one kind of error number on every system.
int errnoOf(DWORD error) {
  switch (error) {
    case ERROR_BROKEN_PIPE: case ERROR_NO_DATA: return EPIPE;
    case ERROR_DISK_FULL: case ERROR_HANDLE_DISK_FULL: return ENOSPC;
    case ERROR_INVALID_HANDLE: return EBADF;
    default: return EIO;
  }
}

// The console takes UTF-16, whatever its code page: UTF-8 text shows as written.
int writeConsole(HANDLE handle, std::string_view bytes) {
  const std::wstring text = utf16FromUtf8(bytes);
  std::wstring_view rest = text;
  while (!rest.empty()) {
    DWORD written = 0;
    if (!WriteConsoleW(handle, rest.data(), static_cast<DWORD>(rest.size()), &written, nullptr)) {
      return errnoOf(GetLastError());
    }
    if (written == 0) return EIO;
    rest.remove_prefix(written);
  }
  return 0;
}

// Files and pipes get the bytes as they are: UTF-8, lines ending in "\n" as on Linux.
int writeFile(HANDLE handle, std::string_view bytes) {
  while (!bytes.empty()) {
    DWORD written = 0;
    if (!WriteFile(handle, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr)) {
      return errnoOf(GetLastError());
    }
    if (written == 0) return EIO;
    bytes.remove_prefix(written);
  }
  return 0;
}

}  // namespace

int writeAll(int stream, std::string_view bytes) {
  const HANDLE handle = handleOf(stream);
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return EBADF;
  return isConsole(handle) ? writeConsole(handle, bytes) : writeFile(handle, bytes);
}

bool isTerminal(int stream) { return isConsole(handleOf(stream)); }

std::size_t terminalColumns(int stream) {
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (GetConsoleScreenBufferInfo(handleOf(stream), &info)) {
    const int columns = info.srWindow.Right - info.srWindow.Left + 1;
    // The last column would make the console wrap.
    if (columns > 1) return static_cast<std::size_t>(columns - 1);
  }
  return 79;
}

// No SIGPIPE here: a write to a closed pipe just fails.
void ignoreBrokenPipe() {}

// The C library's texts, as for errno on Linux ("No space left on device").
std::string systemErrorText(int error) { return std::generic_category().message(error); }

}  // namespace pyrelle::cli
