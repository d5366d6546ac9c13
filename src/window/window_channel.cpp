#include "window/window_channel.h"

#include <chrono>
#include <utility>

namespace pyrelle {

namespace {

// About one display frame: as live as the screen can show, and a fast device's
// reports reach the window in a few large batches rather than one wake-up each.
constexpr std::chrono::milliseconds kBatchPause{16};

}  // namespace

WindowChannel::WindowChannel(IWindowServices& services)
    : services_(services), state_(std::make_shared<State>()) {}

WindowChannel::~WindowChannel() { close(); }

void WindowChannel::post(std::function<void()> action, ChannelAction kind) {
  std::function<void()> merged;  // destroyed after the lock is released
  std::lock_guard lock(state_->mutex);
  if (state_->closed) return;
  State& state = *state_;
  const std::uint64_t number = state.frontNumber + state.queue.size();
  switch (kind) {
    case ChannelAction::Ordered:
      state.replacementQueued = false;
      break;
    case ChannelAction::LogReplacement:
      if (state.replacementQueued) {
        merged = std::exchange(state.queue[state.replacementNumber - state.frontNumber], nullptr);
      }
      state.replacementQueued = true;
      state.replacementNumber = number;
      break;
    case ChannelAction::LogNeutral:
      break;
  }
  state.queue.push_back(std::move(action));
  // Handing over under the lock: once close() has taken it, nobody reaches the services again.
  if (!state.batchPosted) postBatch(state_, services_);
}

void WindowChannel::postBatch(const std::shared_ptr<State>& state, IWindowServices& services) {
  state->batchPosted = true;
  services.runOnWindowThread([state, &services] { drain(state, services); });
}

void WindowChannel::drain(const std::shared_ptr<State>& state, IWindowServices& services) {
  std::size_t budget = 0;
  {
    std::lock_guard lock(state->mutex);
    budget = state->queue.size();
  }
  // Only what is queued now: a worker that keeps posting must not starve painting and input.
  // An action may run a modal loop that drains too; taking one at a time keeps the order.
  bool ranAny = false;
  for (; budget > 0; --budget) {
    std::function<void()> action;
    {
      std::lock_guard lock(state->mutex);
      if (state->closed || state->queue.empty()) break;
      action = std::move(state->queue.front());
      state->queue.pop_front();
      if (state->replacementQueued && state->replacementNumber == state->frontNumber) {
        state->replacementQueued = false;  // about to be shown: nothing merges into it now
      }
      ++state->frontNumber;
    }
    if (action) action();
    ranAny = true;
  }
  std::lock_guard lock(state->mutex);
  if (state->closed) return;
  if (ranAny) {
    // A worker that reports thousands of times a second would otherwise wake the window for
    // each report. What arrives during the pause goes in the next batch, where log
    // replacements merge; the first report after a quiet spell still goes through at once.
    services.runOnWindowThreadAfter(kBatchPause, [state, &services] { drain(state, services); });
  } else {
    state->batchPosted = false;
  }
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
  std::deque<std::function<void()>> dropped;  // destroyed after the lock is released
  {
    std::lock_guard lock(state_->mutex);
    state_->closed = true;
    dropped.swap(state_->queue);
  }
  state_->changed.notify_all();
}

}  // namespace pyrelle
