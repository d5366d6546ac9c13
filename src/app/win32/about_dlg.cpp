#include "app/win32/about_dlg.h"

#include "resource.h"
#include "version/version_banner.h"
#include "window/control_ids.h"
#include "window/win32/win32_text.h"

namespace pyrelle {

namespace {

INT_PTR CALLBACK aboutProc(HWND box, UINT message, WPARAM wParam, LPARAM /*lParam*/) {
  switch (message) {
    case WM_INITDIALOG: {
      const std::wstring versionText = toWide(versionBanner());
      SetDlgItemTextW(box, static_cast<int>(ControlId::AboutBanner), versionText.c_str());
      return TRUE;  // the default focus
    }
    case WM_COMMAND:
      if (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL) {
        EndDialog(box, LOWORD(wParam));
        return TRUE;
      }
      return FALSE;
    default:
      return FALSE;
  }
}

}  // namespace

void showAboutDlg(HINSTANCE instance, HWND owner) {
  DialogBoxParamW(instance, MAKEINTRESOURCEW(IDD_ABOUTBOX), owner, aboutProc, 0);
}

}  // namespace pyrelle
