/*
 * Provides the surroundings in which a real station engine runs against simulated devices. SetUp
 * makes a temporary port folder, points the environment at it and scans a small image into
 * records; plug() links a device into the folder, and startStation() fills in the setup and starts
 * the engine. The engine then reports to the observer and writes to the store, both guarded by a
 * mutex because tests read them while the engine works. Tests should wait on the observer before
 * reading, and the engine has to be destroyed before the devices, observer and store it uses.
 */
#pragma once
// What the station engine's tests share: a port folder of simulated devices that are plugged
// in (linked) and unplugged, the test image, an observer that keeps every event, and a results
// store in memory.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "devicesim/device_simulator.h"
#include "image/image_scanner.h"
#include "image/record_list.h"
#include "results/results_store.h"
#include "station/station_engine.h"

namespace pyrelle::test {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Five records (67 bytes) for a Digital TX board with a PIC.
inline constexpr const char* kStationImage =
    "S00F0000000000030000100244454D4FB6\r\n"
    "S1130000000102030405060708090A0B0C0D0E0F74\r\n"
    "S1130010101112131415161718191A1B1C1D1E1F64\r\n"
    "S10B0020AAAAAAAAAAAAAAAA84\r\n"
    "S9030000FC\r\n";
// Must stay equal to the lines of kStationImage without their line ends, as tests compare it with
// what a device received. The count fields give the 67 bytes: 0F + 13 + 13 + 0B + 03 in hex is 15
// + 19 + 19 + 11 + 3.
inline const std::vector<std::string> kStationRecords = {
    "S00F0000000000030000100244454D4FB6", "S1130000000102030405060708090A0B0C0D0E0F74",
    "S1130010101112131415161718191A1B1C1D1E1F64", "S10B0020AAAAAAAAAAAAAAAA84", "S9030000FC"};

// Results kept in memory, as a store keeps them; told to refuse, it keeps nothing.
class MemoryStore final : public results::ResultsStore {
 public:
  // Returning false tells the station that the row was not kept; the row is dropped, not queued
  // for later.
  bool record(const results::AttemptRow& row) override {
    std::lock_guard lock(mutex_);
    if (refuse_) return false;
    rows_.push_back(row);
    return true;
  }
  // Ignores the filter and returns everything. It must not lock mutex_ itself, since rows() does
  // so and the mutex is not recursive.
  results::Listing list(const results::RowFilter&) override { return {rows(), {}}; }
  void refuse(bool refuse) {
    std::lock_guard lock(mutex_);
    refuse_ = refuse;
  }
  // Returns a copy made under the lock, so a caller can walk through it while the engine adds
  // rows.
  std::vector<results::AttemptRow> rows() const {
    std::lock_guard lock(mutex_);
    return rows_;
  }

 private:
  mutable std::mutex mutex_;
  bool refuse_ = false;
  std::vector<results::AttemptRow> rows_;
};

// Every event of a station, in order, with bounded waits on what has arrived.
class RecordingObserver final : public station::StationObserver {
 public:
  // The state that callbacks build up and waits test. Logs and notes are joined into one string
  // per port, so a test can look for text that arrived in pieces.
  struct Seen {
    std::vector<station::PortStatus> changes;           // every state, in order
    std::map<std::string, std::string> logs;            // by port name
    std::map<std::string, std::string> notes;           // by port name
    std::vector<station::BoardResult> boards;
    station::StationTotals totals;
  };

  void portChanged(const station::PortStatus& port) override {
    change([&](Seen& seen) { seen.changes.push_back(port); });
  }
  void logText(const station::PortRef& port, std::string_view text) override {
    change([&](Seen& seen) { seen.logs[port.name] += text; });
  }
  void note(const station::PortRef& port, std::string_view text) override {
    change([&](Seen& seen) { seen.notes[port.name] += text; });
  }
  void boardFinished(const station::BoardResult& board,
                     const station::StationTotals& totals) override {
    // The board and its totals are stored under one lock, so a test woken by the new board also
    // finds the totals that belong to it.
    change([&](Seen& seen) {
      seen.boards.push_back(board);
      seen.totals = totals;
    });
  }

  // A snapshot: events that arrive later do not appear in it, so call it again after each further
  // wait.
  Seen seen() const {
    std::lock_guard lock(mutex_);
    return seen_;
  }
  // Returns false when `limit` passes without the condition holding. The condition runs with
  // mutex_ held, so it must use the Seen it is given; calling seen() from inside it would
  // deadlock.
  bool waitUntil(const std::function<bool(const Seen&)>& condition,
                 std::chrono::milliseconds limit = 20s) const {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, limit, [&] { return condition(seen_); });
  }
  bool waitForBoards(std::size_t count, std::chrono::milliseconds limit = 20s) const {
    // At least `count`, so the wait still succeeds when further boards finish before the test
    // thread wakes.
    return waitUntil([count](const Seen& seen) { return seen.boards.size() >= count; }, limit);
  }
  // The last state of the port called `name` has `phase`.
  bool waitForPhase(const std::string& name, station::PortPhase phase,
                    std::chrono::milliseconds limit = 20s) const {
    return waitUntil(
        [&](const Seen& seen) {
          // Searched from the newest change back, and the first match for the name decides: an
          // older Absent does not count once the port has moved on.
          for (auto it = seen.changes.rbegin(); it != seen.changes.rend(); ++it) {
            if (it->name == name) return it->phase == phase;
          }
          // No state has been reported for this port yet, so keep waiting.
          return false;
        },
        limit);
  }

 private:
  template <typename Change>
  void change(Change&& apply) {
    {
      std::lock_guard lock(mutex_);
      apply(seen_);
    }
    // Called after the lock is released, so a woken waiter can take the mutex at once.
    changed_.notify_all();
  }

  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  Seen seen_;
};

// Discards the scanner's text output; the fixture needs only the records and totals.
class NullScanOutput final : public IScanOutput {
 public:
  void replaceLog(const std::string&) override {}
  void appendLog(const std::string&) override {}
  void setField(InfoField, const std::string&) override {}
};

class StationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "pyrelle-station-XXXXXX").string();
    // mkdtemp writes the final name over the X's, so it needs the string's own writable buffer.
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
    portDir_ = dir_ / "ports";
    fs::create_directory(portDir_);
    ::setenv("PYRELLE_PORT_DIR", portDir_.c_str(), 1);
    imagePath_ = (dir_ / "good.s19").string();
    std::ofstream(imagePath_, std::ios::binary) << kStationImage;
    NullScanOutput out;
    // Fills records_ and totals_, which plan() and startStation() copy from; a failed scan ends
    // the set-up here.
    ASSERT_TRUE(scanImage(imagePath_, false, records_, totals_, out));
  }

  void TearDown() override {
    // The engine goes first because it refers to observer_ and store_ and may still be working on
    // the devices' ports.
    engine_.reset();
    devices_.clear();
    ::unsetenv("PYRELLE_PORT_DIR");
    std::error_code ignored;
    // The error code overload is used so that a failed clean-up does not throw out of TearDown.
    fs::remove_all(dir_, ignored);
  }

  // The defaults suit quick tests: one attempt, and 50 ms between tries.
  cli::UploadPlan plan(int attempts = 1, double retryDelay = 0.05) const {
    return cli::UploadPlan{.imagePath = imagePath_,
                           .records = records_,
                           .recordCount = totals_.recordCount,
                           .totalBytes = totals_.totalBytes,
                           .verbose = false,
                           .reboot = false,
                           .attempts = attempts,
                           .retryDelaySeconds = retryDelay,
                           .severalPorts = true,
                           .afterAttempt = {}};
  }

  static cli::PortChoice pattern(const std::string& text) {
    cli::PortChoice port;
    port.name = text;
    port.pattern = true;
    return port;
  }

  // Starts the station on `setup`'s ports (COM* when none), keeping rows in store_.
  station::StationEngine& startStation(station::StationSetup setup) {
    if (setup.ports.empty()) setup.ports = {pattern("COM*")};
    // The store, station name and image are overwritten whatever the caller passed, which is why
    // tests leave them empty.
    setup.store = &store_;
    setup.stationName = "bench-1";
    setup.image.path = imagePath_;
    setup.image.records = totals_.recordCount;
    setup.image.bytes = totals_.totalBytes;
    engine_ = std::make_unique<station::StationEngine>(std::move(setup), observer_);
    engine_->start();
    return *engine_;
  }
  station::StationEngine& startStation(int attempts = 1) {
    return startStation(station::StationSetup{.plan = plan(attempts),
                                              .image = {},
                                              .ports = {},
                                              .rearmAfterSeconds = {},
                                              .maxBoards = 0,
                                              .stationName = {},
                                              .store = nullptr});
  }

  // A board plugged in: a simulated device linked as COM<com>, serving.
  sim::DeviceSimulator& plug(int com, sim::DeviceBehaviour behaviour = instant()) {
    auto device = std::make_unique<sim::DeviceSimulator>(std::move(behaviour));
    device->start();
    device->linkAs(portDir_.string(), com);
    // An older device under the same key is destroyed only here, after the new one was linked
    // under that name, so call unplug() before using a number again. The returned reference is
    // valid until then.
    devices_[com] = std::move(device);
    return *devices_[com];
  }
  // Unplugged: the link goes, and the device with it.
  void unplug(int com) { devices_.erase(com); }

  static sim::DeviceBehaviour instant() {
    sim::DeviceBehaviour behaviour;
    behaviour.instant = true;
    return behaviour;
  }

  fs::path dir_;
  fs::path portDir_;
  std::string imagePath_;
  RecordList records_;
  ScanTotals totals_;
  MemoryStore store_;
  RecordingObserver observer_;
  std::map<int, std::unique_ptr<sim::DeviceSimulator>> devices_;
  // Declared last so that it is destroyed first, should TearDown not have reset it.
  std::unique_ptr<station::StationEngine> engine_;
};

}  // namespace pyrelle::test
