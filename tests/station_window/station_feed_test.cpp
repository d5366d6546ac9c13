// The station's events on their way to the window thread: in order, in batches, a port's
// progress merged while it waits, every change of phase kept, nothing after closing.

#include "station_window/station_feed.h"

#include <gtest/gtest.h>

#include <thread>

#include "recording_services.h"

namespace pyrelle::station_window {
namespace {

using namespace std::chrono_literals;
using station::PortPhase;

// Hands a StationFeed the events a station would produce and checks the batches that come out at
// the window's end. status() builds the port states that go in, described() turns each batch into
// short phrases, and the fixture collects those in order. Nothing is delivered until a test runs
// the window through runUntil() or runFor(), so all events fed before that wait together.
station::PortStatus status(std::size_t id, PortPhase phase, std::int64_t record = 0) {
  station::PortStatus port;
  port.id = id;
  // Ids count from 0 and names from 1: id 0 is COM1.
  port.name = "COM" + std::to_string(id + 1);
  port.phase = phase;
  // Record 7 gives {7, 100, 70, 1000}; record 0 leaves the progress unset, and described() then
  // prints the phase alone.
  if (record > 0) port.progress = UploadProgress{record, 100, record * 10, 1000};
  return port;
}

// What a batch held, in words: "COM1 Uploading 7", "COM1 log ab", "COM2 board".
std::vector<std::string> described(const std::vector<StationEvent>& batch) {
  std::vector<std::string> words;
  for (const StationEvent& event : batch) {
    if (const auto* port = std::get_if<PortEvent>(&event)) {
      // Indexed by the enum's value, so the order has to follow PortPhase, and a new phase needs
      // its word here.
      const char* phases[] = {"Absent", "Waiting", "Trying", "Uploading", "Finished"};
      words.push_back(port->status.name + " " + phases[static_cast<int>(port->status.phase)] +
                      (port->status.progress ? " " + std::to_string(port->status.progress->record)
                                             : std::string()));
    } else if (const auto* log = std::get_if<LogEvent>(&event)) {
      words.push_back(log->port.name + " log " + log->text);
    } else if (const auto* note = std::get_if<NoteEvent>(&event)) {
      words.push_back(note->port.name + " note " + note->text);
    } else if (const auto* board = std::get_if<BoardEvent>(&event)) {
      words.push_back(board->board.port.name + " board");
    }
  }
  return words;
}

class StationFeedTest : public ::testing::Test {
 protected:
  test::RecordingServices window;
  std::vector<std::vector<std::string>> batches;
  // Declared after window and batches because it uses both, and so destroyed before them. The
  // handler runs while the test's thread drains the window's queue, so batches needs no lock.
  StationFeed feed{window, [this](std::vector<StationEvent> batch) {
                     batches.push_back(described(batch));
                   }};
};

TEST_F(StationFeedTest, WhatWaitsIsMergedPortByPortAndKeepsItsOrder) {
  const station::PortRef com1{0, "COM1"};
  const station::PortRef com2{1, "COM2"};
  // Thirteen calls become ten events: one log text is joined and two progress reports are
  // replaced. Only an event of the same port stops a merge, so COM2's 4 takes the place of its 3
  // although COM1 reported in between, and comes out ahead of COM1's 3.
  feed.portChanged(status(0, PortPhase::Trying));
  feed.portChanged(status(0, PortPhase::Uploading, 1));
  feed.logText(com1, "Open");
  feed.logText(com1, "ing\n");
  feed.portChanged(status(1, PortPhase::Uploading, 3));
  feed.portChanged(status(0, PortPhase::Uploading, 2));
  feed.portChanged(status(0, PortPhase::Uploading, 3));  // replaces 2: nothing between
  feed.portChanged(status(1, PortPhase::Uploading, 4));  // replaces 3
  feed.note(com2, "a word\n");
  feed.logText(com1, "more\n");  // not joined to "Opening": a state came between
  station::BoardResult done;
  done.port = com1;
  feed.boardFinished(done, {});
  feed.portChanged(status(0, PortPhase::Finished));
  feed.portChanged(status(0, PortPhase::Waiting));  // another phase: kept

  ASSERT_TRUE(window.runUntil([&] { return !batches.empty(); }));
  ASSERT_EQ(batches.size(), 1U);
  EXPECT_EQ(batches[0], (std::vector<std::string>{"COM1 Trying", "COM1 Uploading 1",
                                                  "COM1 log Opening\n", "COM2 Uploading 4",
                                                  "COM1 Uploading 3", "COM2 note a word\n",
                                                  "COM1 log more\n", "COM1 board",
                                                  "COM1 Finished", "COM1 Waiting"}));
}

TEST_F(StationFeedTest, ABusyStationReachesTheWindowAtMostOnceAPause) {
  std::atomic<bool> done{false};
  std::thread station([&] {
    for (std::int64_t record = 1; record <= 3000; ++record) {
      feed.portChanged(status(record % 16, PortPhase::Uploading, record));
      // Thirty sleeps of 2 ms stretch the run to at least 60 ms, so that it can span several
      // batches.
      if (record % 100 == 0) std::this_thread::sleep_for(2ms);
    }
    done = true;
  });
  const auto start = std::chrono::steady_clock::now();
  ASSERT_TRUE(window.runUntil([&] { return done.load(); }));
  // The last events may still be held back by the pause when the thread is done; two pauses let
  // them through.
  window.runFor(2 * StationFeed::kBatchPause);
  const auto elapsed = std::chrono::steady_clock::now() - start;
  station.join();
  // Every port's last state arrived.
  std::map<std::string, std::string> last;
  for (const auto& batch : batches) {
    // Keyed by the port's name, the text before the first space; later batches overwrite earlier
    // ones.
    for (const auto& words : batch) last[words.substr(0, words.find(' '))] = words;
  }
  EXPECT_EQ(last.size(), 16U);
  // Ports repeat every 16 records: 2992 is 187 times 16 and falls to id 0, and 3000 leaves 8,
  // which is COM9.
  EXPECT_EQ(last["COM1"], "COM1 Uploading 2992");
  EXPECT_EQ(last["COM9"], "COM9 Uploading 3000");
  // Batches no closer than the pause: fewer than the time allows, and far fewer than events.
  const auto allowed = elapsed / StationFeed::kBatchPause + 1;
  // Batches at 0, 1, 2 and 3 pauses fit into 3.5 pauses: the division gives 3, and the first batch
  // adds one.
  EXPECT_LE(static_cast<long>(batches.size()), static_cast<long>(allowed));
  EXPECT_GE(batches.size(), 1U);
}

TEST_F(StationFeedTest, NothingReachesTheWindowOnceClosed) {
  feed.portChanged(status(0, PortPhase::Waiting));
  // The window has not run yet, so the first event is still waiting; closing drops it as well as
  // the one that follows.
  feed.close();
  feed.portChanged(status(0, PortPhase::Trying));
  window.runFor(100ms);
  EXPECT_TRUE(batches.empty());
}

}  // namespace
}  // namespace pyrelle::station_window
