#pragma once
// The station window's services without a toolkit: what the behaviour shows is recorded, boxes
// and file dialogs are answered from a script, and the test's thread is the window thread,
// running what is posted to it while the test waits.

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "station_window/station_services.h"

namespace pyrelle::test {

class RecordingServices final : public station_window::IStationServices {
 public:
  using Clock = std::chrono::steady_clock;

  // What was shown, the latest of each.
  bool pickerShown = false;
  std::optional<station_window::ImageHeader> image;
  std::vector<station_window::TileView> tiles;
  station_window::CountsView counts;
  station_window::HistoryView history;
  std::vector<std::string> messages;
  std::vector<MessageBoxParams> boxes;
  std::vector<std::size_t> logChanges;
  int fileDialogs = 0;
  bool closed = false;

  // Answers: none left means No for a question, OK otherwise, and a cancelled file dialog.
  std::deque<BoxAnswer> boxAnswers;
  std::deque<std::string> fileAnswers;

  void post(std::function<void()> action) override {
    {
      std::lock_guard lock(mutex_);
      posted_.push_back(std::move(action));
    }
    wake_.notify_all();
  }
  void postAfter(std::chrono::milliseconds delay, std::function<void()> action) override {
    timers_.emplace(Clock::now() + delay, std::move(action));
  }

  void showImage(const station_window::ImageHeader* header,
                 const std::vector<std::string>&) override {
    pickerShown = header == nullptr;
    if (header) image = *header;
  }
  void setTileCount(std::size_t count) override { tiles.resize(count); }
  void showTile(std::size_t index, const station_window::TileView& tile) override {
    tiles.at(index) = tile;
  }
  void tileLogChanged(std::size_t index) override { logChanges.push_back(index); }
  void showCounts(const station_window::CountsView& shown) override { counts = shown; }
  void showHistory(const station_window::HistoryView& shown) override { history = shown; }
  void showMessage(const std::string& text) override { messages.push_back(text); }
  BoxAnswer messageBox(const MessageBoxParams& box) override {
    boxes.push_back(box);
    if (boxAnswers.empty()) return box.buttons == BoxButtons::YesNo ? BoxAnswer::No : BoxAnswer::Ok;
    const BoxAnswer answer = boxAnswers.front();
    boxAnswers.pop_front();
    return answer;
  }
  std::optional<std::string> openFileDialog(const std::string&,
                                            const std::vector<FileFilter>&) override {
    ++fileDialogs;
    return nextFile();
  }
  std::optional<std::string> saveFileDialog(const std::string&,
                                            const std::vector<FileFilter>&) override {
    ++fileDialogs;
    return nextFile();
  }
  void closeWindow() override { closed = true; }

  // Runs what reaches the window thread until `condition` holds or `limit` passes.
  bool runUntil(const std::function<bool()>& condition,
                std::chrono::milliseconds limit = std::chrono::seconds(20)) {
    const auto deadline = Clock::now() + limit;
    for (;;) {
      runPending();
      if (condition()) return true;
      if (Clock::now() >= deadline) return false;
      auto until = std::min(deadline, Clock::now() + std::chrono::milliseconds(20));
      if (!timers_.empty()) until = std::min(until, timers_.begin()->first);
      std::unique_lock lock(mutex_);
      wake_.wait_until(lock, until, [this] { return !posted_.empty(); });
    }
  }
  // Runs the window thread for `time`, whatever happens.
  void runFor(std::chrono::milliseconds time) {
    runUntil([] { return false; }, time);
  }
  std::size_t timersPending() const { return timers_.size(); }

 private:
  std::optional<std::string> nextFile() {
    if (fileAnswers.empty()) return std::nullopt;
    std::string path = fileAnswers.front();
    fileAnswers.pop_front();
    return path;
  }
  void runPending() {
    for (;;) {
      std::function<void()> action;
      {
        std::lock_guard lock(mutex_);
        if (!posted_.empty()) {
          action = std::move(posted_.front());
          posted_.pop_front();
        }
      }
      if (!action && !timers_.empty() && timers_.begin()->first <= Clock::now()) {
        action = std::move(timers_.begin()->second);
        timers_.erase(timers_.begin());
      }
      if (!action) return;
      action();
    }
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> posted_;
  std::multimap<Clock::time_point, std::function<void()>> timers_;  // window thread only
};

}  // namespace pyrelle::test
