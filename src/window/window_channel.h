#pragma once
// Carries calls from a worker thread to the window thread, in the order they were posted.
// Closing it drops whatever has not run yet and everything posted later, and releases a worker
// that waits in call(), so the window can go away while an upload still runs.

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

#include "window/window_services.h"

namespace pyrelle {

class WindowChannel {
 public:
  explicit WindowChannel(IWindowServices& services);
  ~WindowChannel();  // closes
  WindowChannel(const WindowChannel&) = delete;
  WindowChannel& operator=(const WindowChannel&) = delete;

  // Any thread. `action` runs on the window thread after every action posted before it,
  // unless the channel has been closed by then.
  void post(std::function<void()> action);

  // Any thread but the window thread: posts `action` and waits until it has run or the channel
  // has closed. True when it ran.
  bool call(std::function<void()> action);

  // Window thread. Idempotent. After it returns the services are not used again from here.
  void close();

 private:
  struct State {
    std::mutex mutex;
    std::condition_variable changed;
    bool closed = false;
  };

  IWindowServices& services_;
  std::shared_ptr<State> state_;  // shared with actions still queued in the toolkit
};

}  // namespace pyrelle
