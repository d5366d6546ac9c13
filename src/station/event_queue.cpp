#include "station/event_queue.h"

#include <utility>

namespace pyrelle::station {

EventQueue::EventQueue(StationObserver& observer)
    : observer_(observer), thread_([this] { run(); }) {}

EventQueue::~EventQueue() {
  {
    std::lock_guard lock(mutex_);
    closing_ = true;
  }
  changed_.notify_all();
  thread_.join();
}

void EventQueue::post(Event event) {
  {
    std::lock_guard lock(mutex_);
    events_.push_back(std::move(event));
    ++posted_;
  }
  changed_.notify_all();
}

void EventQueue::postStatus(PortStatus status) {
  const std::size_t id = status.id;
  {
    std::lock_guard lock(mutex_);
    const auto pending = pendingStatus_.find(id);
    // Progress and counts of the same phase replace each other; a new phase is always told.
    if (pending != pendingStatus_.end() && pending->second->phase == status.phase) {
      *pending->second = std::move(status);
      return;
    }
    auto latest = std::make_shared<PortStatus>(std::move(status));
    pendingStatus_[id] = latest;
    events_.push_back([this, id, latest](StationObserver& observer) {
      PortStatus delivered;
      {
        std::lock_guard lock(mutex_);
        delivered = *latest;
        const auto pending = pendingStatus_.find(id);
        if (pending != pendingStatus_.end() && pending->second == latest) {
          pendingStatus_.erase(pending);
        }
      }
      observer.portChanged(delivered);
    });
    ++posted_;
  }
  changed_.notify_all();
}

void EventQueue::drain() {
  std::unique_lock lock(mutex_);
  const std::size_t wanted = posted_;
  changed_.wait(lock, [&] { return delivered_ >= wanted; });
}

void EventQueue::run() {
  std::unique_lock lock(mutex_);
  for (;;) {
    changed_.wait(lock, [this] { return closing_ || !events_.empty(); });
    if (events_.empty()) return;
    Event event = std::move(events_.front());
    events_.pop_front();
    lock.unlock();
    event(observer_);
    lock.lock();
    ++delivered_;
    changed_.notify_all();
  }
}

}  // namespace pyrelle::station
