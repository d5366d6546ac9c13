#include "window_driver.h"

#include <algorithm>
#include <thread>

namespace pyrelle::test {

namespace {

std::wstring className(HWND window) {
  wchar_t name[64] = {};
  GetClassNameW(window, name, 64);
  return name;
}

BOOL CALLBACK collectWindow(HWND window, LPARAM list) {
  reinterpret_cast<std::vector<HWND>*>(list)->push_back(window);
  return TRUE;
}

std::vector<HWND> children(HWND parent) {
  std::vector<HWND> found;
  EnumChildWindows(parent, collectWindow, reinterpret_cast<LPARAM>(&found));
  return found;
}

std::vector<HWND> threadWindows(DWORD thread) {
  std::vector<HWND> found;
  EnumThreadWindows(thread, collectWindow, reinterpret_cast<LPARAM>(&found));
  return found;
}

}  // namespace

bool waitUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!condition()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

std::string narrowed(const std::wstring& text) {
  const int length = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                         nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(length), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), length,
                      nullptr, nullptr);
  return out;
}

std::wstring widened(const std::string& text) {
  const int length =
      MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring out(static_cast<std::size_t>(length), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), length);
  return out;
}

HWND findDialog(DWORD thread, const std::wstring& caption) {
  for (HWND window : threadWindows(thread)) {
    wchar_t text[64] = {};
    GetWindowTextW(window, text, 64);
    if (IsWindowVisible(window) && className(window) == L"#32770" && caption == text) return window;
  }
  return nullptr;
}

void closeAll(DWORD thread) {
  waitUntil([&] {
    bool open = false;
    for (HWND window : threadWindows(thread)) {
      if (!IsWindowVisible(window)) continue;
      open = true;
      PostMessageW(window, WM_COMMAND, IDCANCEL, 0);
    }
    return !open;
  });
}

std::string WindowDriver::text(HWND window) const {
  const auto length = SendMessageW(window, WM_GETTEXTLENGTH, 0, 0);
  std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
  const auto copied = SendMessageW(window, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(text.data()));
  text.resize(static_cast<std::size_t>(copied));
  return narrowed(text);
}

std::string WindowDriver::logText() const {
  // The control gives its paragraph marks back as CR LF (or a lone CR).
  const std::string raw = text(ControlId::Log);
  std::string lines;
  for (std::size_t i = 0; i < raw.size(); ++i) {
    if (raw[i] == '\r') {
      lines += '\n';
      if (i + 1 < raw.size() && raw[i + 1] == '\n') ++i;
    } else {
      lines += raw[i];
    }
  }
  return lines;
}

HWND WindowDriver::focus() const {
  GUITHREADINFO info{};
  info.cbSize = sizeof(info);
  return GetGUIThreadInfo(thread_, &info) ? info.hwndFocus : nullptr;
}

HWND WindowDriver::waitForBox(std::chrono::milliseconds limit) const {
  const auto isBox = [&](HWND window) {
    return window != nullptr && window != dialog_ && IsWindowVisible(window) &&
           className(window) == L"#32770";
  };
  HWND found = nullptr;
  waitUntil(
      [&] {
        // The active window is the newest box when boxes are open over each other.
        GUITHREADINFO info{};
        info.cbSize = sizeof(info);
        if (GetGUIThreadInfo(thread_, &info) && isBox(info.hwndActive)) {
          found = info.hwndActive;
          return true;
        }
        for (HWND window : threadWindows(thread_)) {
          if (isBox(window)) {
            found = window;
            return true;
          }
        }
        return false;
      },
      limit);
  return found;
}

std::string WindowDriver::boxText(HWND box) const {
  std::string joined;
  for (HWND child : children(box)) {
    if (className(child) != L"Static") continue;
    const std::string part = text(child);
    if (part.empty()) continue;
    if (!joined.empty()) joined += "\n";
    joined += part;
  }
  return joined;
}

std::vector<int> WindowDriver::boxButtons(HWND box) const {
  std::vector<int> ids;
  for (HWND child : children(box)) {
    if (className(child) == L"Button" && IsWindowVisible(child)) ids.push_back(GetDlgCtrlID(child));
  }
  return ids;
}

int WindowDriver::defaultButton(HWND box) const {
  for (HWND child : children(box)) {
    if (className(child) == L"Button" && (GetWindowLongW(child, GWL_STYLE) & 0xF) == BS_DEFPUSHBUTTON) {
      return GetDlgCtrlID(child);
    }
  }
  return 0;
}

bool WindowDriver::answer(HWND box, int buttonId) const {
  PostMessageW(box, WM_COMMAND, MAKEWPARAM(buttonId, BN_CLICKED),
               reinterpret_cast<LPARAM>(GetDlgItem(box, buttonId)));
  return waitUntil([&] { return IsWindow(box) == FALSE; });
}

}  // namespace pyrelle::test
