#pragma once
// Carries a station's events from its event thread to the window thread in batches, so that
// sixteen busy ports cost the window a few wake-ups a second, never one per progress step, and
// no upload ever waits for the window.
//
// Order is kept. While a batch waits, a port's newer state replaces its older one of the same
// phase when nothing else of that port came between (so every change of phase still arrives),
// and consecutive pieces of a port's log are joined.

#include <chrono>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <variant>
#include <vector>

#include "station/station_events.h"
#include "station_window/window_thread.h"

namespace pyrelle::station_window {

struct PortEvent {
  station::PortStatus status;
};
struct LogEvent {
  station::PortRef port;
  std::string text;
};
struct NoteEvent {
  station::PortRef port;
  std::string text;
};
struct BoardEvent {
  station::BoardResult board;
  station::StationTotals totals;
};
using StationEvent = std::variant<PortEvent, LogEvent, NoteEvent, BoardEvent>;

class StationFeed final : public station::StationObserver {
 public:
  // Window thread: receives each batch, in order.
  using Deliver = std::function<void(std::vector<StationEvent>)>;
  // At most ten batches a second reach the window: plenty for eyes across the bench, and
  // little work for a window beside sixteen uploads.
  static constexpr std::chrono::milliseconds kBatchPause{100};

  StationFeed(IWindowThread& thread, Deliver deliver);
  // Closes.
  ~StationFeed() override;
  StationFeed(const StationFeed&) = delete;
  StationFeed& operator=(const StationFeed&) = delete;

  // Window thread. Nothing is delivered from now on; idempotent.
  void close();

  // StationObserver: the station's event thread.
  void portChanged(const station::PortStatus& port) override;
  void logText(const station::PortRef& port, std::string_view text) override;
  void note(const station::PortRef& port, std::string_view text) override;
  void boardFinished(const station::BoardResult& board,
                     const station::StationTotals& totals) override;

 private:
  struct State {
    std::mutex mutex;
    std::vector<StationEvent> queue;
    std::map<std::size_t, std::size_t> lastOfPort;  // port id -> index of its last event queued
    bool handedOver = false;  // a drain is on its way, or the pause after one runs
    bool closed = false;
    Deliver deliver;
  };

  // Under the lock: queues `event` about port `id`, merged with the port's last one when it
  // may be.
  void add(std::size_t id, StationEvent event);
  static void drain(const std::shared_ptr<State>& state, IWindowThread& thread);
  static void afterPause(const std::shared_ptr<State>& state, IWindowThread& thread);

  IWindowThread& thread_;
  std::shared_ptr<State> state_;  // shared with the drains the toolkit holds
};

}  // namespace pyrelle::station_window
