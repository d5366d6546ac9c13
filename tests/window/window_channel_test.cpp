// The channel from the upload worker to the window thread, with the window's queue held in the
// test's hand: order, closing, and a worker waiting for an answer when the window goes away.

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <vector>

#include "window/window_channel.h"

namespace pyrelle::test {
namespace {

using namespace std::chrono_literals;

// Window services whose only working part is the queue to the window thread, which the test
// drains itself. The rest is never called by the channel.
class QueueOnlyServices final : public IWindowServices {
 public:
  void runOnWindowThread(std::function<void()> action) override {
    {
      std::lock_guard lock(mutex_);
      queue_.push_back(std::move(action));
    }
    posted_.notify_all();
  }
  bool waitForQueued(std::size_t count) {
    std::unique_lock lock(mutex_);
    return posted_.wait_for(lock, 5s, [&] { return queue_.size() >= count; });
  }
  std::size_t queued() {
    std::lock_guard lock(mutex_);
    return queue_.size();
  }
  // Runs the queued actions as the window thread would, in order.
  void drain() {
    for (;;) {
      std::function<void()> action;
      {
        std::lock_guard lock(mutex_);
        if (queue_.empty()) return;
        action = std::move(queue_.front());
        queue_.pop_front();
      }
      action();
    }
  }

  std::string logText() const override { return {}; }
  void setLogText(const std::string&) override {}
  int logTextLength() const override { return 0; }
  void placeLogCaret(int) override {}
  void insertLogTextAtEnd(const std::string&) override {}
  void setControlText(ControlId, const std::string&) override {}
  void addListEntry(ControlId, const std::string&) override {}
  void selectListEntry(ControlId, int) override {}
  int selectedListIndex(ControlId) const override { return -1; }
  std::string selectedListText(ControlId) const override { return {}; }
  bool isChecked(ControlId) const override { return false; }
  void setProgressPos(std::int32_t) override {}
  void setProgressRange(std::int32_t, std::int32_t) override {}
  void setProgressStep(std::int32_t) override {}
  void stepProgress() override {}
  void enableControl(ControlId, bool) override {}
  void setFocus(ControlId) override {}
  void repaintNow() override {}
  void beginWaitCursor() override {}
  void endWaitCursor() override {}
  void flashTaskbarButton() override {}
  BoxAnswer messageBox(const MessageBoxParams&) override { return BoxAnswer::Ok; }
  std::optional<std::string> openFileDialog(const std::string&,
                                            const std::vector<FileFilter>&) override {
    return std::nullopt;
  }
  void showAboutBox() override {}
  void endDialog(DialogResult) override {}

 private:
  std::mutex mutex_;
  std::condition_variable posted_;
  std::deque<std::function<void()>> queue_;
};

TEST(WindowChannelTest, ActionsRunOnTheWindowThreadInPostingOrder) {
  QueueOnlyServices services;
  WindowChannel channel(services);
  std::vector<int> ran;
  std::async(std::launch::async, [&] {
    for (int i = 1; i <= 3; ++i) channel.post([&ran, i] { ran.push_back(i); });
  }).wait();
  EXPECT_TRUE(ran.empty());
  services.drain();
  EXPECT_EQ(ran, (std::vector<int>{1, 2, 3}));
}

TEST(WindowChannelTest, ClosingDropsWhatIsQueuedAndWhatComesLater) {
  QueueOnlyServices services;
  WindowChannel channel(services);
  bool ran = false;
  channel.post([&] { ran = true; });
  channel.close();
  channel.post([&] { ran = true; });
  EXPECT_EQ(services.queued(), 1u);  // the later one never reached the window
  services.drain();
  EXPECT_FALSE(ran);
}

TEST(WindowChannelTest, CallWaitsUntilTheWindowThreadHasRunTheAction) {
  QueueOnlyServices services;
  WindowChannel channel(services);
  bool ran = false;
  auto worker = std::async(std::launch::async, [&] { return channel.call([&] { ran = true; }); });
  ASSERT_TRUE(services.waitForQueued(1));
  EXPECT_EQ(worker.wait_for(0s), std::future_status::timeout);
  services.drain();
  ASSERT_EQ(worker.wait_for(5s), std::future_status::ready);
  EXPECT_TRUE(worker.get());
  EXPECT_TRUE(ran);
}

TEST(WindowChannelTest, ClosingReleasesAWorkerWaitingInCall) {
  QueueOnlyServices services;
  WindowChannel channel(services);
  bool ran = false;
  auto worker = std::async(std::launch::async, [&] { return channel.call([&] { ran = true; }); });
  ASSERT_TRUE(services.waitForQueued(1));
  channel.close();
  ASSERT_EQ(worker.wait_for(5s), std::future_status::ready);
  EXPECT_FALSE(worker.get());
  services.drain();
  EXPECT_FALSE(ran);
}

}  // namespace
}  // namespace pyrelle::test
