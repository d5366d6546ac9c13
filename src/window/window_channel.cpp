#include "window/window_channel.h"

#include <utility>

namespace pyrelle {

WindowChannel::WindowChannel(IWindowServices& services)
    : services_(services), state_(std::make_shared<State>()) {}

WindowChannel::~WindowChannel() { close(); }

void WindowChannel::post(std::function<void()> action) {
  // Handing over under the lock: once close() has taken it, nobody reaches the services again.
  std::lock_guard lock(state_->mutex);
  if (state_->closed) return;
  services_.runOnWindowThread([state = state_, action = std::move(action)] {
    {
      std::lock_guard stateLock(state->mutex);
      if (state->closed) return;
    }
    action();
  });
}

bool WindowChannel::call(std::function<void()> action) {
  auto ran = std::make_shared<bool>(false);
  post([state = state_, ran, action = std::move(action)] {
    action();
    {
      std::lock_guard lock(state->mutex);
      *ran = true;
    }
    state->changed.notify_all();
  });
  std::unique_lock lock(state_->mutex);
  state_->changed.wait(lock, [&] { return *ran || state_->closed; });
  return *ran;
}

void WindowChannel::close() {
  {
    std::lock_guard lock(state_->mutex);
    state_->closed = true;
  }
  state_->changed.notify_all();
}

}  // namespace pyrelle
