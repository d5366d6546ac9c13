#pragma once
// Base of a communication driver with two threads of its own: a receive thread that hands each
// incoming byte to the driver's client as it arrives, and a transmit thread that performs each
// write for a caller under the caller's time limit.
//
// Life: constructed (port open, no threads) -> startThreads() -> stop() -> destroyed. A driver
// serves one connection and is not restarted. No thread is ever killed: every wait of both
// threads is woken by stop(). A thread that still has not ended when stop() gives up on it (one
// stuck inside the system, say in a port driver that never completes a cancel) is left to end
// by itself, and the driver is then kept alive for it rather than destroyed.

#include <atomic>
#include <cstdint>
#include <future>
#include <mutex>
#include <thread>

#include "comm/comm_settings.h"
#include "comm/comm_status.h"
#include "comm/qx_semaphore.h"

namespace pyrelle {

// One write handed to the transmit thread; lives on the sender's stack for one send().
struct WriteRequest {
  const std::uint8_t* data = nullptr;  // not copied
  std::uint32_t length = 0;
  CommStatus result = CommStatus::Complete;        // written by the transmit thread
  std::uint32_t timeoutMs = 0;
};

// A driver thread and the value its procedure returns.
struct CommThread {
  std::thread thread;
  std::future<std::uint32_t> result;
};

using ThreadProcedure = std::uint32_t (*)(void* argument);

// Starts procedure(argument) at once, named `name` (at most 15 characters, for ps and
// debuggers). A priority between -2 and 2 is applied (2 is the highest the layer asks for);
// the system may refuse it, which is ignored.
CommThread startThread(ThreadProcedure procedure, void* argument, std::int32_t priority,
                       const char* name);
// Waits at most timeoutMs for the thread to end; true when it ended within the limit, and it is
// then joined. A thread still running after the limit is detached: it may go on using whatever
// it was given, which the caller must keep alive. A thread never started counts as ended.
bool joinThread(CommThread& thread, std::uint32_t timeoutMs);

class CommDriver {
 public:
  explicit CommDriver(const CommSettings& settings);
  virtual ~CommDriver();
  CommDriver(const CommDriver&) = delete;
  CommDriver& operator=(const CommDriver&) = delete;

  // Writes length bytes through the transmit thread and blocks until it has the result:
  // Complete (all written), TimedOut (not done within timeoutMs; the rest is discarded) or
  // Failed. Callers are served one at a time. Failed at once after abortWrites(), after stop()
  // and before startThreads(). Must not overlap stop() on another thread.
  virtual CommStatus send(const void* data, std::uint32_t length, std::uint32_t timeoutMs);

  // Receive thread first ("comm-receive"), then transmit thread ("comm-transmit"), at the
  // settings' priorities.
  void startThreads();
  // Asks both threads to end, wakes them and joins them, each waited for at most timeoutMs.
  // true when both have ended. false when one of them did not end within its limit, now or at
  // an earlier stop(): it still runs and uses this driver, which must then never be destroyed
  // (its owner lets it go instead). Idempotent.
  bool stop(std::uint32_t timeoutMs);

  // Any thread: the write in progress and every later one end at once with Failed (what the
  // interrupted write had not sent is discarded). Cannot be undone.
  void abortWrites();

 protected:
  virtual std::uint32_t receiveLoop() = 0;
  virtual std::uint32_t transmitLoop() = 0;
  // Make a waiting receive / transmit thread look at stopRequested.
  virtual void wakeReceiver() {}
  virtual void wakeTransmitter() {}
  // Make a write in progress look at abortRequested.
  virtual void interruptWrite() {}

  CommSettings settings;  // private copy
  std::atomic<bool> stopRequested{false};
  std::atomic<bool> abortRequested{false};
  // Written under sendLock before writeRequested is signalled; the semaphores order every access.
  WriteRequest* currentRequest = nullptr;
  QXSemaphore writeRequested;
  QXSemaphore writeCompleted;
  std::mutex sendLock;

 private:
  static std::uint32_t receiveProcedure(void* driver);
  static std::uint32_t transmitProcedure(void* driver);

  CommThread receiveThread;
  CommThread transmitThread;
  std::atomic<bool> transmitRunning{false};
  bool threadLeftRunning = false;  // a stop() gave up on a thread
};

}  // namespace pyrelle
