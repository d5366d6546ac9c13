#pragma once
// Waiting for and ending overlapped operations on a port; every wait here is woken or bounded.
// Windows only.

#include <windows.h>

namespace pyrelle {

enum class IoWait { Done, Woken, TimedOut, Failed };

// Waits for the operation's event and the thread's wake-up event together; the wake-up wins
// when both are set. timeoutMs may be INFINITE: then one of the two must come.
IoWait waitForIo(const OVERLAPPED& io, HANDLE wake, DWORD timeoutMs);

// How an operation that may still have been pending came to an end.
enum class IoEnd {
  Completed,  // it had ended, or ended by itself (a comm-event wait through its mask)
  Cancelled,  // the cancel ended it
  Abandoned,  // still pending after the cancel's limit (a port driver that does not honour
              // cancels): the system may yet write into `io` and the operation's buffer, so
              // both must be kept for the rest of the process
};

// How long a cancelled operation is waited for.
inline constexpr DWORD kCancelLimitMs = 1000;

// Ends an operation that may still be pending on `io` and waits, at most kCancelLimitMs,
// until the system no longer uses `io` nor the operation's buffer.
IoEnd cancelIo(HANDLE port, OVERLAPPED& io);

// Ends a WaitCommEvent that may still be pending on `io`. Clearing the port's event mask ends
// the wait on every driver (not all of them honour a cancel of it); it is cancelled only when
// it is still pending after that. The port's event mask is 0 afterwards.
IoEnd endCommWait(HANDLE port, OVERLAPPED& io);

}  // namespace pyrelle
