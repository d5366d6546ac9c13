#include "comm/overlapped_io_win32.h"

namespace pyrelle {

namespace {

// A driver ends the wait while it handles the new mask; Wine notices it on its next look at
// the port, within a few tens of milliseconds.
constexpr DWORD kMaskEndsWaitMs = 200;

bool endedWithin(const OVERLAPPED& io, DWORD limitMs) {
  return WaitForSingleObject(io.hEvent, limitMs) == WAIT_OBJECT_0;
}

}  // namespace

IoWait waitForIo(const OVERLAPPED& io, HANDLE wake, DWORD timeoutMs) {
  const HANDLE handles[2] = {wake, io.hEvent};
  switch (WaitForMultipleObjects(2, handles, FALSE, timeoutMs)) {
    case WAIT_OBJECT_0: return IoWait::Woken;
    case WAIT_OBJECT_0 + 1: return IoWait::Done;
    case WAIT_TIMEOUT: return IoWait::TimedOut;
    default: return IoWait::Failed;
  }
}

IoEnd cancelIo(HANDLE port, OVERLAPPED& io) {
  if (HasOverlappedIoCompleted(&io)) return IoEnd::Completed;
  // Fails only when the operation has ended meanwhile; its event is set then.
  CancelIoEx(port, &io);
  if (!endedWithin(io, kCancelLimitMs)) return IoEnd::Abandoned;
  DWORD count = 0;
  if (GetOverlappedResult(port, &io, &count, FALSE)) return IoEnd::Completed;
  return GetLastError() == ERROR_OPERATION_ABORTED ? IoEnd::Cancelled : IoEnd::Completed;
}

IoEnd endCommWait(HANDLE port, OVERLAPPED& io) {
  if (HasOverlappedIoCompleted(&io)) return IoEnd::Completed;
  if (SetCommMask(port, 0) && endedWithin(io, kMaskEndsWaitMs)) return IoEnd::Completed;
  return cancelIo(port, io);
}

}  // namespace pyrelle
