#include "cli/enter_watcher.h"

#include <windows.h>

#include <cstring>
#include <mutex>
#include <thread>

namespace pyrelle::cli {
namespace {

// What the reading thread shares with the watcher. A reader that cannot be woken (a blocking
// ReadFile on a pipe, which Wine's CancelSynchronousIo does not reach) is left to end with the
// process; it keeps this alive and never calls onEnter once the watcher has gone.
struct Shared {
  std::mutex mutex;
  bool gone = false;
  std::function<void()> onEnter;
  HANDLE input = nullptr;
  HANDLE stop = nullptr;    // set when the watcher goes
  HANDLE done = nullptr;    // set when the reader ends
  HANDLE reader = nullptr;  // the reading thread, for CancelSynchronousIo

  ~Shared() {
    for (HANDLE handle : {stop, done, reader}) {
      if (handle != nullptr) CloseHandle(handle);
    }
  }
  void enter() {
    std::lock_guard lock(mutex);
    if (!gone) onEnter();
  }
};

// A console is waited on beside the stop event and read as key events (Enter pressed).
void readConsole(const std::shared_ptr<Shared>& shared) {
  HANDLE waits[2] = {shared->stop, shared->input};
  while (WaitForMultipleObjects(2, waits, FALSE, INFINITE) == WAIT_OBJECT_0 + 1) {
    INPUT_RECORD records[32];
    DWORD count = 0;
    if (!ReadConsoleInputW(shared->input, records, 32, &count)) break;
    bool enter = false;
    for (DWORD i = 0; i < count; ++i) {
      const KEY_EVENT_RECORD& key = records[i].Event.KeyEvent;
      enter = enter || (records[i].EventType == KEY_EVENT && key.bKeyDown &&
                        key.wVirtualKeyCode == VK_RETURN);
    }
    if (enter) shared->enter();
  }
}

// A pipe or a file: lines, read with a blocking ReadFile.
void readStream(const std::shared_ptr<Shared>& shared) {
  for (;;) {
    char buffer[256];
    DWORD length = 0;
    const BOOL read = ReadFile(shared->input, buffer, sizeof buffer, &length, nullptr);
    if (WaitForSingleObject(shared->stop, 0) == WAIT_OBJECT_0 || !read || length == 0) break;
    if (std::memchr(buffer, '\n', length) != nullptr) shared->enter();
  }
}

}  // namespace

class EnterWatcher::Impl {
 public:
  explicit Impl(std::function<void()> onEnter) : shared_(std::make_shared<Shared>()) {
    shared_->onEnter = std::move(onEnter);
    shared_->input = GetStdHandle(STD_INPUT_HANDLE);
    if (shared_->input == nullptr || shared_->input == INVALID_HANDLE_VALUE) return;
    shared_->stop = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    shared_->done = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HANDLE ready = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (shared_->stop == nullptr || shared_->done == nullptr || ready == nullptr) {
      if (ready != nullptr) CloseHandle(ready);
      return;
    }
    DWORD mode = 0;
    const bool console = GetConsoleMode(shared_->input, &mode) != 0;
    thread_ = std::thread([shared = shared_, console, ready] {
      DuplicateHandle(GetCurrentProcess(), GetCurrentThread(), GetCurrentProcess(),
                      &shared->reader, 0, FALSE, DUPLICATE_SAME_ACCESS);
      SetEvent(ready);
      console ? readConsole(shared) : readStream(shared);
      SetEvent(shared->done);
    });
    WaitForSingleObject(ready, INFINITE);
    CloseHandle(ready);
  }

  ~Impl() {
    if (!thread_.joinable()) return;
    {
      std::lock_guard lock(shared_->mutex);
      shared_->gone = true;
    }
    SetEvent(shared_->stop);
    CancelSynchronousIo(shared_->reader);
    if (WaitForSingleObject(shared_->done, 100) == WAIT_OBJECT_0) {
      thread_.join();
    } else {
      thread_.detach();
    }
  }

 private:
  std::shared_ptr<Shared> shared_;
  std::thread thread_;
};

EnterWatcher::EnterWatcher(std::function<void()> onEnter)
    : impl_(std::make_unique<Impl>(std::move(onEnter))) {}

EnterWatcher::~EnterWatcher() = default;

}  // namespace pyrelle::cli
