#pragma once
// The Windows window program over the Win32 view: its start-up and its name.

#include <windows.h>

#include <string>
#include <vector>

#include "window/win32/pyrelle_view.h"

namespace pyrelle {

// The executable's base name without its extension: the settings' key and the caption of
// every message box of the window.
std::wstring win32ApplicationName();

// Runs PyrelleApp over a new main window until it has closed and has been destroyed.
// `arguments` as CommandLineToArgvW split them, the program's path first. `appName` keys the
// setting and captions the message boxes. `openFileName` is the file dialog the window opens.
void runWin32WindowProgram(HINSTANCE instance, const std::vector<std::wstring>& arguments,
                           const std::wstring& appName,
                           PyrelleView::OpenFileName openFileName = GetOpenFileNameW);

}  // namespace pyrelle
