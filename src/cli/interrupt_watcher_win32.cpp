#include "cli/interrupt_watcher.h"

#include <windows.h>
#include <fcntl.h>
#include <io.h>

#include <atomic>
#include <cerrno>
#include <memory>
#include <mutex>
#include <system_error>

#include "cli/exit_status.h"

namespace pyrelle::cli {
namespace {

// The console's events as the signal numbers the exit statuses are made of, as on Linux:
// Ctrl-C and Ctrl-Break an interrupt (130), the console window closed a hang-up (129), log-off
// and shut-down a termination (143).
int signalOf(DWORD event) {
  switch (event) {
    case CTRL_C_EVENT: case CTRL_BREAK_EVENT: return kInterruptSignal;
    case CTRL_CLOSE_EVENT: return kHangUpSignal;
    default: return kTerminateSignal;
  }
}

// The handler runs on a thread the system starts; the lock keeps the pipe open while it writes.
std::mutex gPipeMutex;
int gSignalPipe = -1;

void setPipe(int fd) {
  std::lock_guard<std::mutex> lock(gPipeMutex);
  gSignalPipe = fd;
}

void forwardSignal(int signal) {
  std::lock_guard<std::mutex> lock(gPipeMutex);
  if (gSignalPipe < 0) return;
  const unsigned char byte = static_cast<unsigned char>(signal);
  (void)_write(gSignalPipe, &byte, 1);
}

BOOL WINAPI forwardControl(DWORD event) {
  {
    std::lock_guard<std::mutex> lock(gPipeMutex);
    if (gSignalPipe < 0) return FALSE;
  }
  forwardSignal(signalOf(event));
  if (event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT) return TRUE;
  // The system ends the process as soon as this returns (and after 5 s in any case): it waits
  // here while the uploads end, release their ports and the process exits on its own.
  Sleep(INFINITE);
  return TRUE;
}

// Log-off and shut-down reach a console program only as window messages: once user32 is
// loaded its console handler is not called for them. A hidden top-level window of its own
// thread receives them (a message-only window would not).
std::atomic<bool> gSessionEnding{false};

LRESULT CALLBACK sessionWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_QUERYENDSESSION:
      return TRUE;
    case WM_ENDSESSION:
      if (wParam == FALSE) return 0;
      gSessionEnding = true;
      forwardSignal(kTerminateSignal);
      // The process may be ended as soon as this returns: as with the console's events, it
      // stays here while the uploads end and the process exits on its own.
      Sleep(INFINITE);
      return 0;
    case WM_DESTROY:
      PostQuitMessage(0);
      return 0;
    default:
      return DefWindowProcW(window, message, wParam, lParam);
  }
}

constexpr const wchar_t* kSessionWindowClass = L"PyrelleUploadSession";

// Shared by the window's thread and its owner, which may leave first.
struct SessionThreadState {
  HANDLE ended = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  std::mutex mutex;
  HWND window = nullptr;
  bool abandoned = false;  // the owner has gone: a window made now is closed at once
  ~SessionThreadState() { if (ended != nullptr) CloseHandle(ended); }
};

// Makes the window and runs its messages until it is closed. There may be no desktop to make
// it on (Wine without a display gives up after about 10 s): then only the console's events are
// seen, and the uploads never wait for that.
void runSessionWindow(const std::shared_ptr<SessionThreadState>& state) {
  const HINSTANCE instance = GetModuleHandleW(nullptr);
  WNDCLASSEXW windowClass{};
  windowClass.cbSize = sizeof windowClass;
  windowClass.lpfnWndProc = sessionWindowProc;
  windowClass.hInstance = instance;
  windowClass.lpszClassName = kSessionWindowClass;
  RegisterClassExW(&windowClass);  // already registered by an earlier run: fine
  HWND window = CreateWindowExW(0, kSessionWindowClass, L"pyrelle-upload", WS_OVERLAPPED, 0, 0, 0,
                                0, nullptr, nullptr, instance, nullptr);
  {
    std::lock_guard<std::mutex> lock(state->mutex);
    if (state->abandoned && window != nullptr) {
      DestroyWindow(window);
      window = nullptr;
    }
    state->window = window;
  }
  if (window != nullptr) {
    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) DispatchMessageW(&message);
  }
  SetEvent(state->ended);
}

class SessionWindow {
 public:
  SessionWindow() : state_(std::make_shared<SessionThreadState>()) {
    gSessionEnding = false;
    thread_ = std::thread([state = state_] { runSessionWindow(state); });
  }

  ~SessionWindow() {
    HWND window = nullptr;
    {
      std::lock_guard<std::mutex> lock(state_->mutex);
      state_->abandoned = true;
      window = state_->window;
    }
    if (window != nullptr && !gSessionEnding) PostMessageW(window, WM_CLOSE, 0, 0);
    // Bounded: a window still being made is left to close itself, and a thread held in
    // WM_ENDSESSION stays there until the process ends (the session's end could arrive just
    // after the check above).
    const DWORD limit = window != nullptr && !gSessionEnding ? 2000 : 0;
    if (WaitForSingleObject(state_->ended, limit) == WAIT_OBJECT_0) {
      thread_.join();
    } else {
      thread_.detach();
    }
  }

  SessionWindow(const SessionWindow&) = delete;
  SessionWindow& operator=(const SessionWindow&) = delete;

 private:
  std::shared_ptr<SessionThreadState> state_;
  std::thread thread_;
};

// Lives with the watcher, of which there is at most one at a time.
std::unique_ptr<SessionWindow> gSessionWindow;

}  // namespace

InterruptWatcher::InterruptWatcher(std::function<void(int)> onSignal)
    : onSignal_(std::move(onSignal)) {
  int fds[2];
  if (_pipe(fds, 64, _O_BINARY | _O_NOINHERIT) != 0) {
    throw std::system_error(errno, std::generic_category(), "_pipe");
  }
  readFd_ = fds[0];
  writeFd_ = fds[1];
  setPipe(writeFd_);
  if (!SetConsoleCtrlHandler(forwardControl, TRUE)) {
    const DWORD error = GetLastError();
    setPipe(-1);
    _close(readFd_);
    _close(writeFd_);
    throw std::system_error(static_cast<int>(error), std::system_category(),
                            "SetConsoleCtrlHandler");
  }
  thread_ = std::thread([this] { watch(); });
  gSessionWindow = std::make_unique<SessionWindow>();
}

InterruptWatcher::~InterruptWatcher() {
  gSessionWindow.reset();
  SetConsoleCtrlHandler(forwardControl, FALSE);
  setPipe(-1);
  // Byte 0 is no signal: it tells the thread to end.
  const unsigned char stop = 0;
  (void)_write(writeFd_, &stop, 1);
  thread_.join();
  _close(readFd_);
  _close(writeFd_);
}

void InterruptWatcher::watch() {
  for (;;) {
    unsigned char byte = 0;
    if (_read(readFd_, &byte, 1) != 1 || byte == 0) return;
    int expected = 0;
    signal_.compare_exchange_strong(expected, byte);
    onSignal_(byte);
  }
}

}  // namespace pyrelle::cli
