// Pictures of the Windows main window for the documentation (scripts/screenshot-windows), not
// a test: copies IMAGE to C:\firmware\sample.s19, browses it, uploads it on COM<n>, writes
// "LEFT TOP RIGHT BOTTOM" (the window's place on the screen) to PLACE-FILE and closes the
// window after HOLD-MS milliseconds. With "--about" the About box is the window shown.
// Usage: pyrelle_window_win32_screenshot IMAGE COM HOLD-MS PLACE-FILE [--about]

#include <windows.h>
#include <commctrl.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "app/win32/about_dlg.h"
#include "window/pyrelle_dlg.h"
#include "window/win32/pyrelle_view.h"
#include "window_driver.h"

using namespace pyrelle;
using namespace pyrelle::test;

namespace {

// Written whole under another name first, so a reader never sees half of it.
void writePlace(HWND window, const std::wstring& file) {
  RECT place{};
  GetWindowRect(window, &place);
  const std::wstring partial = file + L".part";
  if (FILE* out = _wfopen(partial.c_str(), L"w")) {
    std::fprintf(out, "%ld %ld %ld %ld\n", place.left, place.top, place.right, place.bottom);
    std::fclose(out);
    MoveFileExW(partial.c_str(), file.c_str(), MOVEFILE_REPLACE_EXISTING);
  }
}

void upload(WindowDriver& d, int com) {
  d.click(ControlId::Browse);
  waitUntil([&] { return !d.text(ControlId::RecordCount).empty(); });
  d.send(ControlId::PortList, CB_SETCURSEL, static_cast<WPARAM>(com - 1));
  d.click(ControlId::SendFile);
  waitUntil([&] { return d.logText().find("Result") != std::string::npos; });
  // The flash of the taskbar entry is over by then; nothing else moves.
  waitUntil([&] { return d.enabled(ControlId::SendFile); });
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 5) {
    std::fprintf(stderr, "usage: %s IMAGE COM HOLD-MS PLACE-FILE [--about]\n", argv[0]);
    return 2;
  }
  const std::wstring source = widened(argv[1]);
  const int com = std::atoi(argv[2]);
  const DWORD hold = static_cast<DWORD>(std::atoi(argv[3]));
  const std::wstring placeFile = widened(argv[4]);
  const bool about = argc > 5 && std::string(argv[5]) == "--about";

  const std::wstring image = L"C:\\firmware\\sample.s19";
  CreateDirectoryW(L"C:\\firmware", nullptr);
  if (!CopyFileW(source.c_str(), image.c_str(), FALSE)) {
    std::fprintf(stderr, "cannot copy %s\n", argv[1]);
    return 1;
  }

  registerControlClasses();
  const HINSTANCE instance = GetModuleHandleW(nullptr);
  PyrelleView view(instance, L"Pyrelle", [instance](HWND owner) { showAboutDlg(instance, owner); });
  view.setOpenFileName([&image](OPENFILENAMEW* dialog) {
    image.copy(dialog->lpstrFile, image.size());
    dialog->lpstrFile[image.size()] = L'\0';
    return TRUE;
  });
  PyrelleDlg dlg(view);
  view.bind(&dlg);

  const DWORD windowThread = GetCurrentThreadId();
  std::thread driver([&] {
    HWND window = nullptr;
    if (!waitUntil([&] { return (window = view.window()) != nullptr && IsWindowVisible(window); })) {
      closeAll(windowThread);
      return;
    }
    WindowDriver d(windowThread, window);
    upload(d, com);
    HWND shown = window;
    if (about) {
      PostMessageW(window, WM_SYSCOMMAND, PyrelleDlg::kAboutCommand, 0);
      shown = d.waitForBox();
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // painted
    writePlace(shown != nullptr ? shown : window, placeFile);
    Sleep(hold);
    closeAll(windowThread);
  });
  view.runModal();
  driver.join();
  return 0;
}
