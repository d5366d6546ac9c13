#pragma once
// Enter on the terminal, for a station: re-arms the ports waiting for unplug. Standard input
// is read on a thread of our own, woken when the watcher goes, so nothing hangs at the end.
// Linux in enter_watcher_linux.cpp, Windows in enter_watcher_win32.cpp.

#include <functional>
#include <memory>

namespace pyrelle::cli {

class EnterWatcher {
 public:
  // `onEnter` runs on the watcher's thread for each line read (several typed at once may
  // count once). Input that ends, fails, or is a terminal the process does not own at the
  // moment (a station started in the background) is not read.
  explicit EnterWatcher(std::function<void()> onEnter);
  ~EnterWatcher();
  EnterWatcher(const EnterWatcher&) = delete;
  EnterWatcher& operator=(const EnterWatcher&) = delete;

 private:
  class Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace pyrelle::cli
