#pragma once
// Two-state wake-up signal of the serial layer. Signals do not accumulate: any number of
// signal() calls with no wait between them leave it signalled once, and the wait that returns
// because of it consumes it. A signal given before the waiter arrives is not lost.
//
// Any thread may signal(). Each semaphore has one waiting thread, which may also reset().
// Platform failures raise QXSystemError("QXSemaphore::<operation>()").

#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace pyrelle {

class QXSemaphore {
 public:
  QXSemaphore();  // non-signalled
  ~QXSemaphore();
  QXSemaphore(const QXSemaphore&) = delete;
  QXSemaphore& operator=(const QXSemaphore&) = delete;

  // Blocks until signalled, consuming the signal.
  void wait();
  // Blocks at most timeoutMs milliseconds. true: the time ran out; false: it was signalled
  // (and the signal is consumed).
  bool timedwait(std::uint32_t timeoutMs);
  // Makes it signalled; releases at most one waiter.
  void signal();
  // Makes it non-signalled without waiting.
  void reset() noexcept;

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool signalled_ = false;
};

}  // namespace pyrelle
