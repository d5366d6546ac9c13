#pragma once
// The About box: dialog template 100 with the application icon and the version banner,
// composed when the box opens.

#include <windows.h>

namespace pyrelle {

// Runs the box modally over `owner`; returns when it is closed (OK, Esc or the close box).
void showAboutDlg(HINSTANCE instance, HWND owner);

}  // namespace pyrelle
