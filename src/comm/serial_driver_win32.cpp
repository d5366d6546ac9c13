// SerialDriver on Windows: the COM port opened for overlapped I/O, configured through a DCB
// built from the configuration text, comm events to learn of received bytes, and one wake-up
// event per thread that every wait of that thread also waits on, so no thread is ever killed.
#include <windows.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "comm/line_dcb_win32.h"
#include "comm/output_drain.h"
#include "comm/overlapped_io_win32.h"
#include "comm/qx_system_error.h"
#include "comm/serial_driver.h"
#include "text/system_message.h"

namespace pyrelle {

namespace {

// The port's handle and everything the system may write into while an operation is pending,
// so that an operation that never ends (see IoEnd::Abandoned) can keep it.
struct PortIo {
  HANDLE handle = INVALID_HANDLE_VALUE;
  OVERLAPPED waitOverlapped{};   // WaitCommEvent
  DWORD waitEvents = 0;          // written by the system when the pending WaitCommEvent ends
  OVERLAPPED readOverlapped{};   // ReadFile
  std::uint8_t readByte = 0;     // written by the system when the pending ReadFile ends
  OVERLAPPED writeOverlapped{};  // WriteFile
  // Manual reset and never reset: once stop (or, for the transmitter, an abort) has set one,
  // every later wait of its thread ends at once.
  HANDLE receiveWake = nullptr;
  HANDLE transmitWake = nullptr;
  // An operation did not end when cancelled: the system may still use this memory, and any
  // further call on the port may hang as that one did.
  std::atomic<bool> abandoned{false};
};

}  // namespace

struct SerialDriver::Port : PortIo {
  COMMTIMEOUTS savedTimeouts{};
  DCB savedState{};
  DWORD baudRate = 9600;  // for the time the output queue needs to drain
  bool restore = false;   // the saved settings are to be put back
};

namespace {

constexpr DWORD kEventMask = EV_RXCHAR;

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

void closeEvent(HANDLE& event) {
  if (event) CloseHandle(event);
  event = nullptr;
}

void resetOffsets(OVERLAPPED& io) {
  io.Offset = 0;
  io.OffsetHigh = 0;
  io.Internal = 0;
  io.InternalHigh = 0;
}

// Bytes written and not yet sent; nothing when the port cannot say.
std::optional<std::uint32_t> outputQueued(HANDLE port) {
  COMSTAT status{};
  DWORD errors = 0;
  if (!ClearCommError(port, &errors, &status)) return std::nullopt;
  return status.cbOutQue;
}

// Ends an operation that may be pending on `io`; one that does not end gives the port up.
void endIo(PortIo& port, OVERLAPPED& io, IoEnd (*end)(HANDLE, OVERLAPPED&)) {
  if (end(port.handle, io) == IoEnd::Abandoned) port.abandoned = true;
}

// What the receive thread learned from one read or one comm-event wait.
enum class Receive {
  Byte,     // a byte is in port.readByte
  Quiet,    // nothing to read now (a read Windows answers at once)
  Arrived,  // a comm-event wait saw a character arrive
  Stopped,  // woken by stop
  Gone,     // the port failed (the device is unplugged or hung up): nothing more comes
};

// One byte from the port.
Receive readOneByte(PortIo& port) {
  OVERLAPPED& io = port.readOverlapped;
  resetOffsets(io);
  DWORD got = 0;
  if (ReadFile(port.handle, &port.readByte, 1, &got, &io)) {
    return got == 1 ? Receive::Byte : Receive::Quiet;
  }
  if (GetLastError() != ERROR_IO_PENDING) return Receive::Gone;
  // Some systems leave even this read pending until a byte arrives; it is waited for with the
  // wake-up, never taken for a failure, so no byte is lost.
  switch (waitForIo(io, port.receiveWake, INFINITE)) {
    case IoWait::Done:
      break;
    case IoWait::Woken:
      endIo(port, io, cancelIo);
      return Receive::Stopped;
    case IoWait::TimedOut:
    case IoWait::Failed:
      endIo(port, io, cancelIo);
      return Receive::Gone;
  }
  if (!GetOverlappedResult(port.handle, &io, &got, FALSE)) return Receive::Gone;
  return got == 1 ? Receive::Byte : Receive::Quiet;
}

// Waits for the next comm event.
Receive waitForCharacter(PortIo& port) {
  OVERLAPPED& io = port.waitOverlapped;
  port.waitEvents = 0;
  resetOffsets(io);
  if (!WaitCommEvent(port.handle, &port.waitEvents, &io)) {
    const DWORD error = GetLastError();
    if (error != ERROR_IO_PENDING && error != ERROR_INVALID_PARAMETER) return Receive::Gone;
    switch (waitForIo(io, port.receiveWake, INFINITE)) {
      case IoWait::Done:
        break;
      case IoWait::Woken:
        endIo(port, io, endCommWait);
        return Receive::Stopped;
      case IoWait::TimedOut:
      case IoWait::Failed:
        // Ended before its OVERLAPPED could be used again.
        endIo(port, io, endCommWait);
        return Receive::Gone;
    }
    DWORD count = 0;
    if (!GetOverlappedResult(port.handle, &io, &count, FALSE)) return Receive::Gone;
  }
  return (port.waitEvents & EV_RXCHAR) ? Receive::Arrived : Receive::Quiet;
}

}  // namespace

void SerialDriver::PortCloser::operator()(Port* p) const noexcept {
  if (p->abandoned) {
    // Kept for the system, which may still write into it; the handle goes with the process.
    return;
  }
  if (p->handle != INVALID_HANDLE_VALUE) {
    const HANDLE handle = p->handle;
    const auto character = lineTime(1, static_cast<std::int32_t>(p->baudRate));
    if (waitForOutputToLeave([handle] { return outputQueued(handle); },
                             static_cast<std::int32_t>(p->baudRate), character)) {
      // The queue is empty once the last byte is in the transmitter, not yet on the line.
      std::this_thread::sleep_for(character);
    } else {
      // What could not leave in its time is not sent later at the restored settings.
      PurgeComm(handle, PURGE_TXABORT | PURGE_TXCLEAR);
    }
    if (p->restore) {
      (void)SetCommTimeouts(handle, &p->savedTimeouts);
      (void)SetCommState(handle, &p->savedState);
    }
    CloseHandle(handle);
  }
  closeEvent(p->waitOverlapped.hEvent);
  closeEvent(p->readOverlapped.hEvent);
  closeEvent(p->writeOverlapped.hEvent);
  closeEvent(p->receiveWake);
  closeEvent(p->transmitWake);
  delete p;
}

void SerialDriver::openPort(const LineConfig&, const std::string& errorText) {
  // The error is the caller's to read right after the call that failed.
  const auto fail = [&](DWORD error, std::string_view what) {
    throw QXSystemError(errorText, path + ": " + std::string(what) + ": " + systemMessage(error),
                        portErrorReason(error));
  };

  DCB dcb{};
  const std::string configText = formatLineConfig(settings);
  if (const DWORD error = buildLineDcb(configText, settings.getFlowControl(), dcb)) {
    fail(error, "unusable line settings \"" + configText + "\"");
  }

  std::unique_ptr<Port, PortCloser> opened(new Port);
  opened->baudRate = dcb.BaudRate;
  for (HANDLE* event : {&opened->waitOverlapped.hEvent, &opened->readOverlapped.hEvent,
                        &opened->writeOverlapped.hEvent, &opened->receiveWake,
                        &opened->transmitWake}) {
    *event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    if (!*event) fail(GetLastError(), "CreateEvent");
  }

  // No sharing: a port open in another program does not open here.
  opened->handle = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                               OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
  if (opened->handle == INVALID_HANDLE_VALUE) fail(GetLastError(), "CreateFile");
  const HANDLE handle = opened->handle;

  // A read returns at once with what has arrived; a write has no time limit of its own.
  COMMTIMEOUTS timeouts{};
  timeouts.ReadIntervalTimeout = MAXDWORD;
  if (!GetCommTimeouts(handle, &opened->savedTimeouts)) {
    opened->savedTimeouts = timeouts;
  }
  if (!SetCommTimeouts(handle, &timeouts)) fail(GetLastError(), "SetCommTimeouts");
  if (!GetCommState(handle, &opened->savedState)) {
    opened->savedState = dcb;
  }
  opened->restore = true;
  if (!SetCommState(handle, &dcb)) fail(GetLastError(), "SetCommState");
  if (!SetCommMask(handle, kEventMask)) fail(GetLastError(), "SetCommMask");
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
  Port& p = *port;
  while (!stopRequested) {
    // Read until the port has nothing more, and only then wait for a comm event. Windows
    // answers such a read at once; Wine keeps it pending until a byte comes, and a pending
    // read costs little there, where the comm-event wait polls the line.
    Receive outcome = readOneByte(p);
    if (outcome == Receive::Byte) {
      readBuffer[bytesBuffered] = p.readByte;
      if (++bytesBuffered == deliveryThreshold) {
        deliver(CommStatus::DataReceived);
        bytesBuffered = 0;
      }
      continue;
    }
    if (outcome == Receive::Quiet) outcome = waitForCharacter(p);
    if (outcome == Receive::Stopped) break;
    if (outcome == Receive::Gone) {
      // Every later read or wait would fail the same, at once: the client is told once and
      // nothing more is read, as on a hung-up terminal.
      bytesBuffered = 0;
      deliver(CommStatus::ReceiveError);
      break;
    }
  }
  return 0;
}

CommStatus SerialDriver::performWrite(const WriteRequest& request) {
  if (stopRequested || abortRequested || port->abandoned) return CommStatus::Failed;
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
    case IoWait::Done:
      return GetOverlappedResult(handle, &io, &written, FALSE) && written == request.length
                 ? CommStatus::Complete
                 : CommStatus::Failed;
    case IoWait::TimedOut:
      // What was not sent is discarded, not sent later. The purge may leave the write itself
      // pending; it must end before the caller's buffer goes away.
      PurgeComm(handle, PURGE_TXABORT | PURGE_TXCLEAR);
      endIo(*port, io, cancelIo);
      return CommStatus::TimedOut;
    case IoWait::Woken:
      PurgeComm(handle, PURGE_TXABORT | PURGE_TXCLEAR);
      endIo(*port, io, cancelIo);
      return CommStatus::Failed;
    case IoWait::Failed:
      break;
  }
  endIo(*port, io, cancelIo);
  return CommStatus::Failed;
}

}  // namespace pyrelle
