#include "cli/interrupt_watcher.h"

#include <windows.h>
#include <fcntl.h>
#include <io.h>

#include <cerrno>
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

BOOL WINAPI forwardControl(DWORD event) {
  {
    std::lock_guard<std::mutex> lock(gPipeMutex);
    if (gSignalPipe < 0) return FALSE;
    const unsigned char byte = static_cast<unsigned char>(signalOf(event));
    (void)_write(gSignalPipe, &byte, 1);
  }
  if (event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT) return TRUE;
  // The system ends the process as soon as this returns (and after 5 s in any case): it waits
  // here while the uploads end, release their ports and the process exits on its own.
  Sleep(INFINITE);
  return TRUE;
}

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
}

InterruptWatcher::~InterruptWatcher() {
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
