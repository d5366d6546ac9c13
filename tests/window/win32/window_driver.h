#pragma once
// Drives the main window from a second thread as a person would: window messages to its
// controls, answers to its message boxes. The window's own thread stays in its modal loop, so
// every call here is a message the window handles there.

#include <windows.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "window/control_ids.h"

namespace pyrelle::test {

inline constexpr auto kWaitLimit = std::chrono::seconds(20);

// Polls `condition` every 10 ms until it holds or the limit passes; true when it held.
bool waitUntil(const std::function<bool()>& condition,
               std::chrono::milliseconds limit = kWaitLimit);

// Wide to UTF-8 and back, independent of the code under test.
std::string narrowed(const std::wstring& text);
std::wstring widened(const std::string& text);

// The visible dialog of `thread` captioned `caption`, else nullptr.
HWND findDialog(DWORD thread, const std::wstring& caption);
// Closes every window of `thread` that is still open, so that a failed test ends.
void closeAll(DWORD thread);

class WindowDriver {
 public:
  // `windowThread` runs the dialog `dialog`.
  WindowDriver(DWORD windowThread, HWND dialog) : thread_(windowThread), dialog_(dialog) {}

  HWND dialog() const { return dialog_; }
  HWND item(ControlId id) const { return GetDlgItem(dialog_, static_cast<int>(id)); }

  std::string text(HWND window) const;
  std::string text(ControlId id) const { return text(item(id)); }
  // The log as it reads back, each line ending with "\n".
  std::string logText() const;
  bool enabled(ControlId id) const { return IsWindowEnabled(item(id)) != FALSE; }
  HWND focus() const;

  // Posted, so the driver is free while the click runs a modal loop.
  void click(ControlId id) const { PostMessageW(item(id), BM_CLICK, 0, 0); }
  LRESULT send(ControlId id, UINT message, WPARAM wParam = 0, LPARAM lParam = 0) const {
    return SendMessageW(item(id), message, wParam, lParam);
  }

  // The next dialog box of the window's thread other than the main window (a message box, the
  // About box, the file dialog); nullptr when none comes up within the limit.
  HWND waitForBox(std::chrono::milliseconds limit = kWaitLimit) const;
  // The texts of a box's static controls, joined by "\n"; a message box has one.
  std::string boxText(HWND box) const;
  // The IDs of a message box's push buttons, in order.
  std::vector<int> boxButtons(HWND box) const;
  // The button drawn as the default one (the message box's own default, not DM_GETDEFID,
  // which Wine's message box does not answer for a second default button).
  int defaultButton(HWND box) const;
  // Presses a box's button and waits until the box is gone.
  bool answer(HWND box, int buttonId) const;

 private:
  DWORD thread_;
  HWND dialog_;
};

}  // namespace pyrelle::test
