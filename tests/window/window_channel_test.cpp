// The channel from the upload worker to the window thread, with the window's queue held in the
// test's hand: order, batches, merged log replacements, closing, and a worker waiting for an
// answer when the window goes away.

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <utility>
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
  void runOnWindowThreadAfter(std::chrono::milliseconds delay,
                              std::function<void()> action) override {
    {
      std::lock_guard lock(mutex_);
      delays_.push_back(delay);
    }
    runOnWindowThread(std::move(action));
  }
  std::vector<std::chrono::milliseconds> delays() {
    std::lock_guard lock(mutex_);
    return delays_;
  }
  bool waitForQueued(std::size_t count) {
    std::unique_lock lock(mutex_);
    return posted_.wait_for(lock, 5s, [&] { return queue_.size() >= count; });
  }
  std::size_t queued() {
    std::lock_guard lock(mutex_);
    return queue_.size();
  }
  // Runs the first queued action as the window thread would.
  void runOne() {
    std::function<void()> action;
    {
      std::lock_guard lock(mutex_);
      if (queue_.empty()) return;
      action = std::move(queue_.front());
      queue_.pop_front();
    }
    action();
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
  std::vector<std::chrono::milliseconds> delays_;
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

// Log replacements the window has not run yet merge: only the newest text of a run of them is
// set, while everything else keeps its order and none is dropped.
struct MergeCase {
  const char* name;
  std::vector<std::pair<ChannelAction, std::string>> posted;
  std::vector<std::string> ran;
};

class WindowChannelMergeTest : public ::testing::TestWithParam<MergeCase> {};

TEST_P(WindowChannelMergeTest, OnlyTheNewestReplacementOfARunIsSet) {
  QueueOnlyServices services;
  WindowChannel channel(services);
  std::vector<std::string> ran;
  std::async(std::launch::async, [&] {
    for (const auto& [kind, label] : GetParam().posted) {
      channel.post([&ran, label = label] { ran.push_back(label); }, kind);
    }
  }).wait();
  services.drain();
  EXPECT_EQ(ran, GetParam().ran);
}

constexpr auto kSet = ChannelAction::LogReplacement;
constexpr auto kNeutral = ChannelAction::LogNeutral;
constexpr auto kOrdered = ChannelAction::Ordered;

INSTANTIATE_TEST_SUITE_P(
    Runs, WindowChannelMergeTest,
    ::testing::Values(
        MergeCase{"AcrossProgressSteps",
                  {{kSet, "set 1"}, {kNeutral, "step 1"}, {kSet, "set 2"}, {kNeutral, "step 2"},
                   {kSet, "set 3"}, {kNeutral, "reset"}},
                  {"step 1", "step 2", "set 3", "reset"}},
        MergeCase{"NotAcrossAnAppend",
                  {{kSet, "set 1"}, {kOrdered, "append"}, {kSet, "set 2"}, {kSet, "set 3"}},
                  {"set 1", "append", "set 3"}},
        MergeCase{"NotAcrossTheCompletion",
                  {{kSet, "set 1"}, {kNeutral, "step"}, {kOrdered, "complete"}, {kSet, "set 2"}},
                  {"set 1", "step", "complete", "set 2"}},
        MergeCase{"NothingElseMerges",
                  {{kNeutral, "step 1"}, {kNeutral, "step 2"}, {kOrdered, "append 1"},
                   {kOrdered, "append 2"}},
                  {"step 1", "step 2", "append 1", "append 2"}}),
    [](const ::testing::TestParamInfo<MergeCase>& info) { return std::string(info.param.name); });

TEST(WindowChannelTest, AReplacementAlreadyRunIsNotMergedAway) {
  QueueOnlyServices services;
  WindowChannel channel(services);
  std::vector<std::string> ran;
  channel.post([&] { ran.push_back("set 1"); }, ChannelAction::LogReplacement);
  services.drain();
  channel.post([&] { ran.push_back("set 2"); }, ChannelAction::LogReplacement);
  services.drain();
  EXPECT_EQ(ran, (std::vector<std::string>{"set 1", "set 2"}));
}

TEST(WindowChannelTest, ReportsPostedWhileTheWindowRunsABatchWaitForTheNextOne) {
  QueueOnlyServices services;
  WindowChannel channel(services);
  std::vector<int> ran;
  channel.post([&] {
    ran.push_back(1);
    channel.post([&] { ran.push_back(3); });
  });
  channel.post([&] { ran.push_back(2); });
  EXPECT_EQ(services.queued(), 1u);  // one hand-over carries both
  services.runOne();
  // The window gets its turn (painting, input) before the report posted meanwhile.
  EXPECT_EQ(ran, (std::vector<int>{1, 2}));
  EXPECT_EQ(services.queued(), 1u);
  services.drain();
  EXPECT_EQ(ran, (std::vector<int>{1, 2, 3}));
}

TEST(WindowChannelTest, AFastWorkerWakesTheWindowOncePerPauseNotOncePerReport) {
  QueueOnlyServices services;
  WindowChannel channel(services);
  std::vector<int> ran;
  channel.post([&] { ran.push_back(1); });
  ASSERT_EQ(services.queued(), 1u);
  EXPECT_TRUE(services.delays().empty());  // the first report after a quiet spell goes at once
  services.runOne();
  // The next hand-over is already on its way, after a pause: later reports ride along.
  ASSERT_EQ(services.delays().size(), 1u);
  EXPECT_GT(services.delays().front().count(), 0);
  for (int i = 2; i <= 50; ++i) channel.post([&ran, i] { ran.push_back(i); });
  EXPECT_EQ(services.queued(), 1u);
  services.runOne();
  EXPECT_EQ(ran.size(), 50u);
  // A batch that found nothing ends the pauses: the next report wakes the window at once.
  services.runOne();
  EXPECT_EQ(services.queued(), 0u);
  channel.post([&] { ran.push_back(51); });
  EXPECT_EQ(services.queued(), 1u);
  EXPECT_EQ(services.delays().size(), 2u);
}

}  // namespace
}  // namespace pyrelle::test
