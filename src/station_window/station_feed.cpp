/*
 * Queues station events under a mutex and hands them to the window thread in batches. The observer
 * methods wrap their arguments and call add, which posts a drain when none is pending. drain
 * empties the queue, delivers it and schedules afterPause, which drains again or ends the cycle
 * when nothing came. The state is held by shared_ptr, so calls already posted outlive the feed and
 * then just find it closed.
 */
#include "station_window/station_feed.h"

#include <utility>

namespace pyrelle::station_window {

StationFeed::StationFeed(IWindowThread& thread, Deliver deliver)
    : thread_(thread), state_(std::make_shared<State>()) {
  state_->deliver = std::move(deliver);
}

StationFeed::~StationFeed() { close(); }

void StationFeed::close() {
  Deliver gone;  // destroyed after the lock is released
  std::lock_guard lock(state_->mutex);
  state_->closed = true;
  state_->queue.clear();
  gone = std::move(state_->deliver);
}

void StationFeed::add(std::size_t id, StationEvent event) {
  std::lock_guard lock(state_->mutex);
  State& state = *state_;
  if (state.closed) return;
  // Only the port's latest queued event may absorb a new one, or its order against what came
  // between would change. Uploading at record 5, then at 9, leaves one event with 9; a log piece
  // between the two keeps both.
  if (const auto last = state.lastOfPort.find(id); last != state.lastOfPort.end()) {
    StationEvent& queued = state.queue[last->second];
    if (auto* newer = std::get_if<PortEvent>(&event)) {
      if (auto* older = std::get_if<PortEvent>(&queued);
          older != nullptr && older->status.phase == newer->status.phase) {
        *older = std::move(*newer);
        return;
      }
    } else if (auto* piece = std::get_if<LogEvent>(&event)) {
      if (auto* text = std::get_if<LogEvent>(&queued)) {
        text->text += piece->text;
        return;
      }
    }
  }
  state.lastOfPort[id] = state.queue.size();
  state.queue.push_back(std::move(event));
  if (!state.handedOver) {
    state.handedOver = true;
    thread_.post([state = state_, &thread = thread_] { drain(state, thread); });
  }
}

void StationFeed::drain(const std::shared_ptr<State>& state, IWindowThread& thread) {
  std::vector<StationEvent> batch;
  Deliver deliver;
  {
    std::lock_guard lock(state->mutex);
    if (state->closed) return;
    batch.swap(state->queue);
    state->lastOfPort.clear();
    // Copied so that the call below runs without the lock: the station can go on queueing, and a
    // close() from inside the callback does not deadlock.
    deliver = state->deliver;
  }
  deliver(std::move(batch));
  // What arrives meanwhile waits for the pause to end, however fast the station reports.
  thread.postAfter(kBatchPause, [state, &thread] { afterPause(state, thread); });
}

void StationFeed::afterPause(const std::shared_ptr<State>& state, IWindowThread& thread) {
  {
    std::lock_guard lock(state->mutex);
    if (state->closed) return;
    // The flag is cleared under the same lock as this check, so an event arriving next posts its
    // own drain instead of being stranded.
    if (state->queue.empty()) {
      state->handedOver = false;
      return;
    }
  }
  drain(state, thread);
}

void StationFeed::portChanged(const station::PortStatus& port) {
  add(port.id, PortEvent{port});
}

void StationFeed::logText(const station::PortRef& port, std::string_view text) {
  add(port.id, LogEvent{port, std::string(text)});
}

void StationFeed::note(const station::PortRef& port, std::string_view text) {
  add(port.id, NoteEvent{port, std::string(text)});
}

void StationFeed::boardFinished(const station::BoardResult& board,
                                const station::StationTotals& totals) {
  add(board.port.id, BoardEvent{board, totals});
}

}  // namespace pyrelle::station_window
