// The Windows window program: one modal main window, then the process ends.

#include <windows.h>
#include <shellapi.h>

#include <string>
#include <vector>

#include "app/win32/window_program.h"

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE /*previous*/, PWSTR /*commandLine*/,
                    int /*show*/) {
  // Split by the platform's own rules (quotes, backslashes), the program's path first.
  std::vector<std::wstring> arguments;
  int count = 0;
  if (LPWSTR* argv = CommandLineToArgvW(GetCommandLineW(), &count)) {
    arguments.assign(argv, argv + count);
    LocalFree(argv);
  }
  pyrelle::runWin32WindowProgram(instance, arguments, pyrelle::win32ApplicationName());
  return 0;
}
