#pragma once
// Hands a station's events to its observer on one thread of its own, in the order they were
// posted, so that no upload ever waits for a view (a slow terminal, a busy window).

#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include "station/station_events.h"

namespace pyrelle::station {

class EventQueue {
 public:
  using Event = std::function<void(StationObserver&)>;

  // Starts the thread.
  explicit EventQueue(StationObserver& observer);
  // Delivers what was posted, then joins the thread.
  ~EventQueue();
  EventQueue(const EventQueue&) = delete;
  EventQueue& operator=(const EventQueue&) = delete;

  // Any thread.
  void post(Event event);
  // A port's state: while an earlier state of the same port in the same phase waits for
  // delivery, it is replaced, so a burst of progress costs the observer one call; a change of
  // phase is always delivered.
  void postStatus(PortStatus status);
  // Returns once everything posted before the call has been delivered. Not on the queue's
  // own thread.
  void drain();

 private:
  void run();

  StationObserver& observer_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Event> events_;
  // The latest undelivered state of each port (by id), which later states of its phase replace.
  std::map<std::size_t, std::shared_ptr<PortStatus>> pendingStatus_;
  std::size_t posted_ = 0;
  std::size_t delivered_ = 0;
  bool closing_ = false;
  std::thread thread_;
};

}  // namespace pyrelle::station
