#include "comm/qx_semaphore.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

#include "comm/qx_system_error.h"

namespace pyrelle {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

TEST(QXSemaphore, TwoSignalsReleaseOneWaitOnly) {
  QXSemaphore semaphore;
  semaphore.signal();
  semaphore.signal();
  semaphore.wait();  // returns at once: it was signalled
  EXPECT_TRUE(semaphore.timedwait(50)) << "signals must not accumulate";

  // The second wait() ends only with the next signal.
  auto waiter = std::async(std::launch::async, [&] { semaphore.wait(); });
  EXPECT_EQ(waiter.wait_for(50ms), std::future_status::timeout);
  semaphore.signal();
  EXPECT_EQ(waiter.wait_for(5s), std::future_status::ready);
}

TEST(QXSemaphore, TimedwaitZeroReportsTheState) {
  QXSemaphore semaphore;
  EXPECT_TRUE(semaphore.timedwait(0)) << "not signalled: time out at once";
  semaphore.signal();
  EXPECT_FALSE(semaphore.timedwait(0)) << "signalled: consumed";
  EXPECT_TRUE(semaphore.timedwait(0)) << "the signal was consumed";
}

TEST(QXSemaphore, ResetDiscardsASignalAndTheFullTimePasses) {
  QXSemaphore semaphore;
  semaphore.signal();
  semaphore.reset();
  const auto start = Clock::now();
  EXPECT_TRUE(semaphore.timedwait(100));
  EXPECT_GE(Clock::now() - start, 100ms);
}

TEST(QXSemaphore, ResetOnANonSignalledSemaphoreChangesNothing) {
  QXSemaphore semaphore;
  semaphore.reset();
  EXPECT_TRUE(semaphore.timedwait(0));
  semaphore.signal();
  EXPECT_FALSE(semaphore.timedwait(0));
}

TEST(QXSemaphore, SignalFromAnotherThreadEndsATimedWait) {
  QXSemaphore semaphore;
  std::thread signaller([&] {
    std::this_thread::sleep_for(20ms);
    semaphore.signal();
  });
  const bool timedOut = semaphore.timedwait(10000);
  signaller.join();
  EXPECT_FALSE(timedOut);
}

TEST(QXSemaphore, SignalBeforeTheWaiterArrivesIsKept) {
  QXSemaphore semaphore;
  std::thread signaller([&] { semaphore.signal(); });
  signaller.join();
  EXPECT_FALSE(semaphore.timedwait(10000));
}

TEST(QXSystemError, ReportsExactlyItsText) {
  const QXSystemError error("QXSemaphore::signal()");
  EXPECT_STREQ(error.what(), "QXSemaphore::signal()");
  EXPECT_EQ(error.detail(), "");

  const QXSystemError port("Port:3, Baud:9600", "/dev/ttyS2: No such file or directory");
  const QXSystemError copy = port;  // raised by value
  EXPECT_STREQ(copy.what(), "Port:3, Baud:9600");
  EXPECT_EQ(copy.detail(), "/dev/ttyS2: No such file or directory");

  try {
    throw QXSystemError("Non-Serial Driver Specified.");
  } catch (const std::runtime_error& caught) {
    EXPECT_STREQ(caught.what(), "Non-Serial Driver Specified.");
  }
}

}  // namespace
}  // namespace pyrelle
