#pragma once
// Start-up of the Windows window program: reads the command line and the one setting
// ("LastDir"), runs the main window until it closes, and writes the setting back.

#include <windows.h>

#include <string>
#include <vector>

#include "window/win32/pyrelle_view.h"

namespace pyrelle {

class PyrelleApp {
 public:
  // `arguments` as CommandLineToArgvW split them, the program's path first. `appName` keys the
  // setting and captions the message boxes.
  PyrelleApp(HINSTANCE instance, std::vector<std::wstring> arguments, std::wstring appName);

  // Runs the main window modally; returns when it has closed and has been destroyed.
  void run();

  // The file dialog the window opens; the stock one unless replaced.
  PyrelleView::OpenFileName openFileName = GetOpenFileNameW;

  // The executable's base name without its extension.
  static std::wstring applicationName();

 private:
  HINSTANCE instance_;
  std::vector<std::wstring> arguments_;
  std::wstring appName_;
};

}  // namespace pyrelle
