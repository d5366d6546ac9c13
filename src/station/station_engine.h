#pragma once
// The station: every port it watches is tried as soon as it appears, each board is flashed
// once per plug-in, every attempt at a board becomes a row of the results store, and the
// state of each port is told to one observer (the command line, or the station window).
//
// No board is flashed twice without being unplugged or re-armed, and no board that is
// plugged in and answers is missed: see PortMachine for the rule, port by port.
//
// Threads: the station runs on threads of its own (one control thread, the port watcher's,
// one per try on the line, and the observer's event thread). Every public member may be
// called from any thread, but construction, start(), wait() and destruction from one.

#include <condition_variable>
#include <cstddef>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "cli/port_upload.h"
#include "cli/run_report.h"
#include "results/results_store.h"
#include "station/event_queue.h"
#include "station/port_sighting.h"
#include "upload/upload_worker.h"
#include "station/station_events.h"

namespace pyrelle::station {

// What a station flashes, where and how: the same for every board. The plan's records must
// outlive the engine.
struct StationSetup {
  cli::UploadPlan plan;                // image, records, -v, --reboot, --attempts, --retry-delay
  cli::ImageFacts image;               // for the rows: path, sha256, IDs, records, bytes
  std::vector<cli::PortChoice> ports;  // names, paths, patterns; none: every listed port
  std::optional<double> rearmAfterSeconds;  // --rearm-after
  int maxBoards = 0;                   // --max-boards; 0: no limit
  std::string stationName;             // the rows' station
  results::ResultsStore* store = nullptr;  // not owned; none: no rows are kept
};

class PortWatcher;

struct AttemptFacts;

class StationEngine {
 public:
  StationEngine(StationSetup setup, StationObserver& observer);
  // Stops (as stop(0)) and waits, when started and not yet waited for.
  ~StationEngine();
  StationEngine(const StationEngine&) = delete;
  StationEngine& operator=(const StationEngine&) = delete;

  // Before start(): ports (by name) whose board's result is final and which are still plugged
  // in, handed over by a station this one replaces (the window's, when its image changes).
  // Found at the first look, they wait for unplug or re-arm instead of being armed, so a board
  // that is done is not flashed again; found later, they have a new board.
  void handOverDone(std::vector<std::string> ports);
  // Starts watching and trying. Throws std::system_error when the ports cannot be watched.
  void start();
  // Blocks until the station has ended (stop(), or --max-boards reached with every board
  // done): every port released, every row recorded, every event delivered.
  StationTotals wait();

  // Ends the boards in progress as interrupted and every try; `signal` (0 for none) is kept.
  void stop(int signal);
  // Re-arms every port waiting for unplug or re-arm; returns their names.
  std::vector<std::string> rearmAll();
  // Re-arms one port (PortStatus::id); false when it was not waiting for unplug or re-arm.
  bool rearm(std::size_t port);

  std::vector<PortStatus> ports() const;
  StationTotals totals() const;
  // The signal given to stop(), or 0.
  int signal() const;

 private:
  struct Slot;
  class TrySink;
  friend class TrySink;

  Slot& slotFor(const cli::PortChoice& port);
  void onSightings(std::vector<PortSighting> found);
  void loop();
  void startTry(Slot& slot);
  void portThread(Slot& slot);
  void runTry(Slot& slot, cli::PortChoice port, PortRef ref);
  results::AttemptRow rowOf(const PortStatus& port, const AttemptFacts& facts) const;
  void keepAttempt(Slot& slot, const PortStatus& status, const UploadResult& result,
                   const AttemptFacts& facts, const TryVerdict& verdict);
  // From a try's sink.
  void boardAnswered(Slot& slot);
  void logPiece(Slot& slot, const PortRef& port, std::string text);
  void showProgress(Slot& slot, const UploadProgress& progress);
  // With the lock held.
  void beginBoard(Slot& slot);
  void portGone(Slot& slot);
  void finishBoard(Slot& slot);
  bool newBoardsAllowed() const;
  bool boardsInProgress() const;
  void abortTries();
  PortStatus snapshot(const Slot& slot) const;
  void publish(const Slot& slot);

  StationSetup setup_;
  PortRules rules_;
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::vector<std::unique_ptr<Slot>> slots_;  // by PortStatus::id
  std::map<std::string, std::size_t> byName_;
  StationTotals totals_;
  std::set<std::string> donePorts_;  // not seen yet since the start
  int boardsBegun_ = 0;
  bool stopping_ = false;
  int signal_ = 0;
  bool started_ = false;
  bool ended_ = false;
  EventQueue events_;
  std::unique_ptr<PortWatcher> watcher_;
  std::thread loop_;
};

}  // namespace pyrelle::station
