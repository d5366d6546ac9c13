// pyrelle-upload.exe: the arguments in UTF-8 as the platform splits the command line, the
// console set up for UTF-8 text and the progress bar's control sequences.

#include <windows.h>
#include <fcntl.h>
#include <io.h>
#include <shellapi.h>

#include <cstdio>
#include <string>
#include <vector>

#include "cli/upload_cli.h"
#include "text/utf16.h"

namespace {

std::vector<std::string> utf8Arguments() {
  std::vector<std::string> arguments;
  int count = 0;
  if (LPWSTR* argv = CommandLineToArgvW(GetCommandLineW(), &count)) {
    for (int i = 1; i < count; ++i) arguments.push_back(pyrelle::utf8FromUtf16(argv[i]));
    LocalFree(argv);
  }
  return arguments;
}

// The console as the uploader needs it while it runs, put back as it was afterwards (the
// console outlives the program).
class ConsoleSetup {
 public:
  ConsoleSetup() : outputCodePage_(GetConsoleOutputCP()) {
    // Text written by the C library (none of ours, but a library's) is UTF-8 as well.
    SetConsoleOutputCP(CP_UTF8);
    for (const DWORD which : {STD_OUTPUT_HANDLE, STD_ERROR_HANDLE}) {
      const HANDLE handle = GetStdHandle(which);
      DWORD mode = 0;
      if (GetConsoleMode(handle, &mode)) {
        saved_.push_back({handle, mode});
        SetConsoleMode(handle, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING);
      }
    }
    // "\n" stays "\n" in files and pipes, as on Linux.
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
  }
  ~ConsoleSetup() {
    for (const auto& [handle, mode] : saved_) SetConsoleMode(handle, mode);
    if (outputCodePage_ != 0) SetConsoleOutputCP(outputCodePage_);
  }
  ConsoleSetup(const ConsoleSetup&) = delete;
  ConsoleSetup& operator=(const ConsoleSetup&) = delete;

 private:
  UINT outputCodePage_;
  std::vector<std::pair<HANDLE, DWORD>> saved_;
};

}  // namespace

int main() {
  const ConsoleSetup console;
  return pyrelle::cli::runUploadCli(utf8Arguments());
}
