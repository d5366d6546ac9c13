// SerialDriver on Windows: the COM port opened for overlapped I/O, configured through a DCB
// built from the configuration text, comm events to learn of received bytes, and one wake-up
// event per thread that every wait of that thread also waits on, so no thread is ever killed.
#include <windows.h>

#include <cstdint>
#include <memory>
#include <string>

#include "comm/qx_system_error.h"
#include "comm/serial_driver.h"

namespace pyrelle {

struct SerialDriver::Port {
  HANDLE handle = INVALID_HANDLE_VALUE;
  OVERLAPPED waitOverlapped{};   // WaitCommEvent
  DWORD waitEvents = 0;          // written by the system when the pending WaitCommEvent ends
  OVERLAPPED readOverlapped{};   // ReadFile
  OVERLAPPED writeOverlapped{};  // WriteFile
  // Manual reset and never reset: once stop (or, for the transmitter, an abort) has set one,
  // every later wait of its thread ends at once.
  HANDLE receiveWake = nullptr;
  HANDLE transmitWake = nullptr;
  COMMTIMEOUTS savedTimeouts{};
  DCB savedState{};
  bool restore = false;  // the saved settings are to be put back
};

namespace {

constexpr DWORD kEventMask = EV_RXCHAR;

std::string systemMessage(DWORD error) {
  char* text = nullptr;
  const DWORD length = FormatMessageA(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, error, 0, reinterpret_cast<char*>(&text), 0, nullptr);
  std::string message = length && text ? std::string(text, length) : std::string();
  LocalFree(text);
  while (!message.empty() && (message.back() == '\n' || message.back() == '\r' ||
                              message.back() == ' ' || message.back() == '.')) {
    message.pop_back();
  }
  return message.empty() ? "system error " + std::to_string(error) : message;
}

// The error of a failed open or setting, as the reason callers act on. A COM port open in
// another program answers "access denied".
SystemErrorReason portErrorReason(DWORD error) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND: case ERROR_PATH_NOT_FOUND: case ERROR_BAD_UNIT:
    case ERROR_INVALID_NAME: case ERROR_DEV_NOT_EXIST:
      return SystemErrorReason::PortMissing;
    case ERROR_ACCESS_DENIED: case ERROR_SHARING_VIOLATION: case ERROR_BUSY:
      return SystemErrorReason::PortBusy;
    default:
      return SystemErrorReason::PortUnusable;
  }
}

HANDLE manualResetEvent() { return CreateEventA(nullptr, TRUE, FALSE, nullptr); }

void closeEvent(HANDLE& event) {
  if (event) CloseHandle(event);
  event = nullptr;
}

// The handshake columns of the DCB for the settings' flow control (1 XON/XOFF, 2 hardware,
// anything else none).
void applyFlowControl(DCB& dcb, std::int32_t flowControl) {
  const bool hardware = flowControl == 2;
  const bool software = flowControl == 1;
  dcb.fOutxCtsFlow = hardware;
  dcb.fOutxDsrFlow = hardware;
  dcb.fDtrControl = hardware ? DTR_CONTROL_HANDSHAKE : DTR_CONTROL_ENABLE;
  dcb.fRtsControl = hardware ? RTS_CONTROL_HANDSHAKE : RTS_CONTROL_ENABLE;
  dcb.fOutX = software;
  dcb.fInX = software;
}

enum class Wait { Done, Woken, TimedOut, Failed };

// Waits for an overlapped operation's event and the thread's wake-up event together; the
// wake-up wins when both are set.
Wait waitForIo(const OVERLAPPED& io, HANDLE wake, DWORD timeoutMs) {
  const HANDLE handles[2] = {wake, io.hEvent};
  switch (WaitForMultipleObjects(2, handles, FALSE, timeoutMs)) {
    case WAIT_OBJECT_0: return Wait::Woken;
    case WAIT_OBJECT_0 + 1: return Wait::Done;
    case WAIT_TIMEOUT: return Wait::TimedOut;
    default: return Wait::Failed;
  }
}

// Ends an operation still pending on `io` and waits until the system no longer uses it (nor
// the buffer it was given).
void cancelIo(HANDLE port, OVERLAPPED& io) {
  DWORD count = 0;
  if (!HasOverlappedIoCompleted(&io)) {
    CancelIoEx(port, &io);
    (void)GetOverlappedResult(port, &io, &count, TRUE);
  }
}

// Ends a pending WaitCommEvent: clearing the mask completes it on every system (cancelling
// alone does not end Wine's), then waits until it no longer writes into the caller's memory.
void endCommWait(HANDLE port, OVERLAPPED& io) {
  if (!HasOverlappedIoCompleted(&io)) SetCommMask(port, 0);
  cancelIo(port, io);
}

void resetOffsets(OVERLAPPED& io) {
  io.Offset = 0;
  io.OffsetHigh = 0;
  io.Internal = 0;
  io.InternalHigh = 0;
}

}  // namespace

void SerialDriver::PortCloser::operator()(Port* p) const noexcept {
  if (p->handle != INVALID_HANDLE_VALUE) {
    if (p->restore) {
      (void)SetCommTimeouts(p->handle, &p->savedTimeouts);
      (void)SetCommState(p->handle, &p->savedState);
    }
    CloseHandle(p->handle);
  }
  closeEvent(p->waitOverlapped.hEvent);
  closeEvent(p->readOverlapped.hEvent);
  closeEvent(p->writeOverlapped.hEvent);
  closeEvent(p->receiveWake);
  closeEvent(p->transmitWake);
  delete p;
}

void SerialDriver::openPort(const LineConfig&, const std::string& errorText) {
  auto fail = [&](const std::string& what) {
    const DWORD error = GetLastError();
    throw QXSystemError(errorText, path + ": " + what + ": " + systemMessage(error),
                        portErrorReason(error));
  };

  DCB dcb{};
  dcb.DCBlength = sizeof dcb;
  const std::string configText = formatLineConfig(settings);
  if (!BuildCommDCBA(configText.c_str(), &dcb)) {
    fail("unusable line settings \"" + configText + "\"");
  }
  dcb.fBinary = TRUE;
  dcb.fNull = FALSE;  // NUL bytes are data
  dcb.XonChar = 0x11;
  dcb.XoffChar = 0x13;
  applyFlowControl(dcb, settings.getFlowControl());

  std::unique_ptr<Port, PortCloser> opened(new Port);
  opened->waitOverlapped.hEvent = manualResetEvent();
  opened->readOverlapped.hEvent = manualResetEvent();
  opened->writeOverlapped.hEvent = manualResetEvent();
  opened->receiveWake = manualResetEvent();
  opened->transmitWake = manualResetEvent();
  if (!opened->waitOverlapped.hEvent || !opened->readOverlapped.hEvent ||
      !opened->writeOverlapped.hEvent || !opened->receiveWake || !opened->transmitWake) {
    fail("CreateEvent");
  }

  // No sharing: a port open in another program does not open here.
  opened->handle = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                               OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
  if (opened->handle == INVALID_HANDLE_VALUE) {
    fail("CreateFile");
  }
  const HANDLE handle = opened->handle;

  // A read returns at once with what has arrived; a write has no time limit of its own.
  COMMTIMEOUTS timeouts{};
  timeouts.ReadIntervalTimeout = MAXDWORD;
  if (!GetCommTimeouts(handle, &opened->savedTimeouts)) {
    opened->savedTimeouts = timeouts;
  }
  if (!SetCommTimeouts(handle, &timeouts)) {
    fail("SetCommTimeouts");
  }
  if (!GetCommState(handle, &opened->savedState)) {
    opened->savedState = dcb;
  }
  opened->restore = true;
  if (!SetCommState(handle, &dcb)) {
    fail("SetCommState");
  }
  if (!SetCommMask(handle, kEventMask)) {
    fail("SetCommMask");
  }
  port = std::move(opened);
}

void SerialDriver::wakeReceiver() {
  if (port) SetEvent(port->receiveWake);
}

void SerialDriver::wakeTransmitter() {
  if (port) SetEvent(port->transmitWake);
  writeRequested.signal();
}

void SerialDriver::interruptWrite() {
  if (port) SetEvent(port->transmitWake);
}

std::uint32_t SerialDriver::receiveLoop() {
  const HANDLE handle = port->handle;
  OVERLAPPED& waitIo = port->waitOverlapped;
  OVERLAPPED& readIo = port->readOverlapped;
  DWORD& events = port->waitEvents;
  while (!stopRequested) {
    events = 0;
    DWORD count = 0;
    resetOffsets(waitIo);
    if (!WaitCommEvent(handle, &events, &waitIo)) {
      const DWORD error = GetLastError();
      if (stopRequested) {
        if (error == ERROR_IO_PENDING) endCommWait(handle, waitIo);
        break;
      }
      if (error != ERROR_IO_PENDING && error != ERROR_INVALID_PARAMETER) {
        // A port that keeps failing (an adapter pulled out) is retried at a calm pace.
        if (WaitForSingleObject(port->receiveWake, 50) == WAIT_OBJECT_0) break;
        continue;
      }
      const Wait outcome = waitForIo(waitIo, port->receiveWake, INFINITE);
      if (outcome == Wait::Woken || stopRequested) {
        endCommWait(handle, waitIo);
        break;
      }
      if (outcome != Wait::Done || !GetOverlappedResult(handle, &waitIo, &count, FALSE)) {
        continue;
      }
    }
    if (!(events & EV_RXCHAR)) continue;

    // Read one byte at a time until the port has nothing more.
    for (;;) {
      if (stopRequested) return 0;
      DWORD got = 0;
      resetOffsets(readIo);
      bool ok = ReadFile(handle, readBuffer + bytesBuffered, 1, &got, &readIo) != 0;
      if (!ok && GetLastError() == ERROR_IO_PENDING) {
        // Some systems leave even this read pending until a byte arrives; it is waited for
        // with the wake-up, never taken for a failure, so no byte is lost.
        const Wait outcome = waitForIo(readIo, port->receiveWake, INFINITE);
        if (outcome == Wait::Woken || stopRequested) {
          cancelIo(handle, readIo);
          return 0;
        }
        ok = outcome == Wait::Done && GetOverlappedResult(handle, &readIo, &got, FALSE);
      }
      if (!ok) {
        deliver(CommStatus::ReceiveError);
        bytesBuffered = 0;
        break;
      }
      if (got == 0) break;
      if (++bytesBuffered == deliveryThreshold) {
        deliver(CommStatus::DataReceived);
        bytesBuffered = 0;
      }
    }
  }
  return 0;
}

CommStatus SerialDriver::performWrite(const WriteRequest& request) {
  if (stopRequested || abortRequested) return CommStatus::Failed;
  if (request.length == 0) return CommStatus::Complete;

  const HANDLE handle = port->handle;
  OVERLAPPED& io = port->writeOverlapped;
  resetOffsets(io);
  DWORD written = 0;
  if (WriteFile(handle, request.data, request.length, &written, &io)) {
    return written == request.length ? CommStatus::Complete : CommStatus::Failed;
  }
  if (GetLastError() != ERROR_IO_PENDING) return CommStatus::Failed;

  switch (waitForIo(io, port->transmitWake, request.timeoutMs)) {
    case Wait::Done:
      return GetOverlappedResult(handle, &io, &written, FALSE) && written == request.length
                 ? CommStatus::Complete
                 : CommStatus::Failed;
    case Wait::TimedOut:
      // What was not sent is discarded, not sent later. The purge may leave the write itself
      // pending; it must end before the caller's buffer goes away.
      PurgeComm(handle, PURGE_TXABORT | PURGE_TXCLEAR);
      cancelIo(handle, io);
      return CommStatus::TimedOut;
    case Wait::Woken:
      PurgeComm(handle, PURGE_TXABORT | PURGE_TXCLEAR);
      cancelIo(handle, io);
      return CommStatus::Failed;
    case Wait::Failed:
      break;
  }
  cancelIo(handle, io);
  return CommStatus::Failed;
}

}  // namespace pyrelle
