// The upload's thread as the window holds it: joined when the upload ends, and the process
// ended when an upload asked to stop is still running after the limit.

#include "window/worker_thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace pyrelle {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

TEST(WorkerThread, JoinsABodyThatEndsWithinTheLimit) {
  std::atomic<bool> ran{false};
  WorkerThread worker;
  EXPECT_FALSE(worker.running());
  worker.start([&] {
    std::this_thread::sleep_for(100ms);
    ran = true;
  });
  EXPECT_TRUE(worker.running());
  const auto start = Clock::now();
  worker.joinOrEndProcess(5s);
  EXPECT_GE(Clock::now() - start, 90ms) << "it did not wait for the body";
  EXPECT_TRUE(ran);
  EXPECT_FALSE(worker.running());
}

TEST(WorkerThreadDeathTest, EndsTheProcessWhenTheBodyDoesNotEndWithinTheLimit) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        WorkerThread worker;
        worker.start([] { std::this_thread::sleep_for(1h); });
        worker.joinOrEndProcess(200ms);
        std::_Exit(0);  // not reached when the process is ended
      },
      ::testing::ExitedWithCode(WorkerThread::kStuckExitStatus), "");
}

}  // namespace
}  // namespace pyrelle
