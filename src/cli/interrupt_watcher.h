#pragma once
// SIGHUP, Ctrl-C (SIGINT) and SIGTERM during an upload: the signal handler only writes the
// signal's number into a pipe; a thread of ours reads it and calls the owner's handler, which
// asks the uploads to end, so every worker runs its normal ending and each port is released
// with its settings restored. Linux in interrupt_watcher_linux.cpp; Windows (console control
// events, mapped to the same signal numbers) in interrupt_watcher_win32.cpp.

#include <atomic>
#include <functional>
#include <thread>

namespace pyrelle::cli {

class InterruptWatcher {
 public:
  // Installs the handlers; at most one watcher exists at a time. `onSignal` runs on the
  // watcher's thread with the signal's number, for each signal. Throws std::system_error.
  explicit InterruptWatcher(std::function<void(int)> onSignal);
  // Puts the previous handlers back and joins the thread.
  ~InterruptWatcher();
  InterruptWatcher(const InterruptWatcher&) = delete;
  InterruptWatcher& operator=(const InterruptWatcher&) = delete;

  // The signal that ended the run, or 0.
  int signal() const { return signal_.load(); }

 private:
  void watch();

  std::function<void(int)> onSignal_;
  int readFd_ = -1;
  int writeFd_ = -1;
  std::atomic<int> signal_{0};
  std::thread thread_;
};

}  // namespace pyrelle::cli
