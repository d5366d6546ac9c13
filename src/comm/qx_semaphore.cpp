#include "comm/qx_semaphore.h"

#include <chrono>
#include <system_error>

#include "comm/qx_system_error.h"

namespace pyrelle {

// The standard primitives report their rare failures as std::system_error; the layer's callers
// expect its own error naming the operation.
QXSemaphore::QXSemaphore() try : mutex_(), changed_() {
} catch (const std::system_error& e) {
  throw QXSystemError("QXSemaphore::QXSemaphore()", e.what());
}

// Nothing here can fail: a condition variable with no waiter is always destructible.
QXSemaphore::~QXSemaphore() = default;

void QXSemaphore::wait() {
  try {
    std::unique_lock<std::mutex> guard(mutex_);
    changed_.wait(guard, [this] { return signalled_; });
    signalled_ = false;
  } catch (const std::system_error& e) {
    throw QXSystemError("QXSemaphore::wait()", e.what());
  }
}

bool QXSemaphore::timedwait(std::uint32_t timeoutMs) {
  try {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    std::unique_lock<std::mutex> guard(mutex_);
    if (!changed_.wait_until(guard, deadline, [this] { return signalled_; })) {
      return true;
    }
    signalled_ = false;
    return false;
  } catch (const std::system_error& e) {
    throw QXSystemError("QXSemaphore::timedwait()", e.what());
  }
}

void QXSemaphore::signal() {
  try {
    {
      std::lock_guard<std::mutex> guard(mutex_);
      signalled_ = true;
    }
    changed_.notify_one();
  } catch (const std::system_error& e) {
    throw QXSystemError("QXSemaphore::signal()", e.what());
  }
}

void QXSemaphore::reset() noexcept {
  // Its outcome is of no interest to any caller; a lock that cannot be taken leaves it as is.
  try {
    std::lock_guard<std::mutex> guard(mutex_);
    signalled_ = false;
  } catch (const std::system_error&) {
  }
}

}  // namespace pyrelle
