#pragma once
// How work reaches the station window's thread: the one thing the toolkit-free parts of the
// window need of a toolkit besides drawing.

#include <chrono>
#include <functional>

namespace pyrelle::station_window {

class IWindowThread {
 public:
  virtual ~IWindowThread() = default;
  // Any thread. Runs `action` on the window thread later, after every action posted before it;
  // dropped when the window is gone by then.
  virtual void post(std::function<void()> action) = 0;
  // Window thread. Runs `action` on the window thread once `delay` has passed; dropped when
  // the window is gone by then.
  virtual void postAfter(std::chrono::milliseconds delay, std::function<void()> action) = 0;
};

}  // namespace pyrelle::station_window
