// The station engine against simulated devices that are plugged into and unplugged from a
// port folder: links appearing and disappearing drive arming, each board is flashed once with
// the whole image, every attempt at a board is a row, and a try on which nothing answered is
// none.

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <random>
#include <thread>

#include "station_fixture.h"

namespace pyrelle::test {
namespace {

using cli::PortResult;
using station::PortPhase;

// Each test plugs simulated devices into the fixture's port folder, starts an engine, waits for it
// to get somewhere and then compares what the two sides report. The evidence comes from the
// device's own uploads and request counts, the observer's events and the rows in the store. The
// engine works in the background, so a bounded wait has to come before such a read. A short sleep
// after a wait gives an unwanted extra upload time to show itself. Device faults are scripted as
// actions tied to a record or, through the helper here, to the program request of one numbered
// upload.
sim::RecordAction atProgramRequest(unsigned upload) {
  sim::RecordAction action;
  action.at = sim::kProgramRequest;
  action.upload = upload;
  return action;
}

// The device's own count; it may note an upload's end a moment after the host saw it.
unsigned successes(const sim::DeviceSimulator& device, unsigned expected = 1) {
  // The wait's result is not checked: after 5 s the function counts what is there, so a missing
  // upload fails the caller's expectation instead of hanging the test. `expected` only sets how
  // many uploads to wait for and does not limit the count returned.
  device.waitForUploads(expected, 5s);
  const auto uploads = device.uploads();
  return static_cast<unsigned>(std::count_if(uploads.begin(), uploads.end(), [](const auto& u) {
    return u.outcome == sim::UploadOutcome::Success;
  }));
}

TEST_F(StationTest, LinksAppearingAndDisappearingDriveArming) {
  startStation();
  sim::DeviceSimulator& first = plug(1);
  ASSERT_TRUE(observer_.waitForBoards(1));
  // Still there and answering: never flashed again.
  std::this_thread::sleep_for(400ms);
  EXPECT_EQ(first.uploads().size(), 1U);
  EXPECT_EQ(first.records(), kStationRecords);
  // Copied now because unplug(1) destroys the device, after which `first` is a dangling reference.
  const std::string firstDevice = first.devicePath();

  unplug(1);
  ASSERT_TRUE(observer_.waitForPhase("COM1", PortPhase::Absent));
  sim::DeviceSimulator& second = plug(1);
  ASSERT_TRUE(observer_.waitForBoards(2));
  // A second upload would need a moment to begin, so the count is read only after this pause.
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(second.uploads().size(), 1U);
  EXPECT_EQ(second.records(), kStationRecords);

  const auto seen = observer_.seen();
  EXPECT_EQ(seen.totals.boards, 2);
  EXPECT_EQ(seen.totals.succeeded, 2);
  const auto rows = store_.rows();
  ASSERT_EQ(rows.size(), 2U);
  for (std::size_t i = 0; i < rows.size(); ++i) {
    EXPECT_EQ(rows[i].port, "COM1");
    EXPECT_EQ(rows[i].device, i == 0 ? firstDevice : second.devicePath());
    EXPECT_EQ(rows[i].result, "success");
    EXPECT_EQ(rows[i].exitStatus, 0);
    EXPECT_EQ(rows[i].deviceCode, "s00000005");
    // Five is the number of entries in kStationRecords, header and end record included.
    EXPECT_EQ(rows[i].recordsSent, 5);
    EXPECT_EQ(rows[i].attempt, 1);
    EXPECT_EQ(rows[i].station, "bench-1");
    EXPECT_EQ(rows[i].imagePath, imagePath_);
    EXPECT_EQ(rows[i].message, "Transfer successful.");
  }
}

// The plan allows a single attempt, yet the device sees three program requests. That only works if
// a try without a valid answer does not use up the attempt.
TEST_F(StationTest, TriesOnWhichNothingAnsweredAreNoResultsUntilTheBoardAnswers) {
  // Silent at the first try (the host waits its 5 s), then bytes that make no reply (a loader
  // starting up), then a board that answers on the third try.
  sim::DeviceBehaviour behaviour = instant();
  sim::RecordAction silent = atProgramRequest(1);
  silent.silent = true;
  sim::RecordAction garbled = atProgramRequest(2);
  garbled.answer = "~n";
  behaviour.actions = {silent, garbled};
  sim::DeviceSimulator& device = plug(1, behaviour);
  // One attempt, with 0.3 s between tries; the timing bounds below are derived from this delay.
  startStation(station::StationSetup{.plan = plan(1, 0.3),
                                     .image = {},
                                     .ports = {},
                                     .rearmAfterSeconds = {},
                                     .maxBoards = 0,
                                     .stationName = {},
                                     .store = nullptr});

  ASSERT_TRUE(observer_.waitForBoards(1));
  EXPECT_EQ(device.observation().programRequests, 3U);
  EXPECT_EQ(successes(device), 1U);
  // Each try after the one before: the reply wait, then --retry-delay (less a few ms by which
  // the device may have read the earlier request late).
  const auto uploads = device.uploads();
  ASSERT_EQ(uploads.size(), 3U);
  const auto seconds = [](auto from, auto to) { return std::chrono::duration<double>(to - from).count(); };
  // From request to request the gap holds the 5 s reply wait and the 0.3 s delay, 5.3 s in all;
  // the bound of 5.25 leaves 50 ms for a late reading device.
  EXPECT_GE(seconds(uploads[0].requested, uploads[1].requested), 5.25);
  EXPECT_LT(seconds(uploads[0].requested, uploads[1].requested), 7.0);
  // Measured from the end of the garbled upload, so only the 0.3 s delay counts, less the same 50
  // ms. The upper bound of 1.5 s would fail if this try also sat out the 5 s reply wait.
  EXPECT_GE(seconds(uploads[1].ended, uploads[2].requested), 0.25);
  EXPECT_LT(seconds(uploads[1].ended, uploads[2].requested), 1.5);
  const auto seen = observer_.seen();
  const auto rows = store_.rows();
  ASSERT_EQ(rows.size(), 1U);
  EXPECT_EQ(rows[0].attempt, 1);
  EXPECT_EQ(rows[0].result, "success");
  EXPECT_EQ(seen.boards[0].attempts, 1);
  // Nothing of the two tries shows: one "Opening" line in the port's log.
  const std::string& log = seen.logs.at("COM1");
  // Position 0 means the log begins with this line; the search from position 1 then proves there
  // is no second one.
  EXPECT_EQ(log.find("Opening: "), 0U);
  EXPECT_EQ(log.find("Opening: ", 1), std::string::npos) << log;
  // The message is only evaluated when the expectation fails, which means the key exists, so at()
  // does not throw on the passing path.
  EXPECT_EQ(seen.notes.count("COM1"), 0U) << seen.notes.at("COM1");
  int highestTry = 0;
  for (const auto& change : seen.changes) highestTry = std::max(highestTry, change.tryNumber);
  // Tries are visible in the port's state even though they are not attempts: the try number
  // reaches 3 while the board's attempts stay at 1.
  EXPECT_EQ(highestTry, 3);
}

TEST_F(StationTest, ADeviceErrorIsNotRetriedNorFlashedAgainUntilRearmedOrUnplugged) {
  sim::DeviceBehaviour behaviour = instant();
  sim::RecordAction error;
  // No upload number is set, and the test relies on the error coming back: the re-armed flash of
  // this same device has to fail as well.
  error.at = 3;
  error.answer = "e001005";
  behaviour.actions = {error};
  sim::DeviceSimulator& device = plug(1, behaviour);
  // Three attempts are allowed, so the single program request below shows that the error ended the
  // board, not a lack of attempts.
  startStation(3);

  ASSERT_TRUE(observer_.waitForBoards(1));
  std::this_thread::sleep_for(400ms);  // eight retry delays
  EXPECT_EQ(device.observation().programRequests, 1U);
  auto seen = observer_.seen();
  const station::BoardResult& board = seen.boards[0];
  EXPECT_EQ(board.result, PortResult::DeviceError);
  EXPECT_EQ(board.deviceCode, "e001005");
  EXPECT_EQ(board.deviceSentence, "This file is not intended for this hardware.");
  EXPECT_EQ(board.attempts, 1);
  EXPECT_EQ(board.recordsSent, 3);
  EXPECT_EQ(seen.notes.at("COM1"),
            "the device reported an error at record 3 of 5: This file is not intended for this "
            "hardware. (e001005)\n");

  // The returned names are the ports that were armed again, here the one that had finished with an
  // error.
  EXPECT_EQ(engine_->rearmAll(), std::vector<std::string>{"COM1"});
  ASSERT_TRUE(observer_.waitForBoards(2));
  EXPECT_EQ(device.observation().programRequests, 2U);

  device.linkAs(portDir_.string(), 2);  // another name for the same device: still one port
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(device.observation().programRequests, 2U);

  // The device is held under key 1 only, so this destroys it although COM2 names it too. `device`
  // must not be used from here on.
  unplug(1);
  ASSERT_TRUE(observer_.waitForPhase("COM1", PortPhase::Absent));
  plug(1, behaviour);
  ASSERT_TRUE(observer_.waitForBoards(3));
  const auto rows = store_.rows();
  ASSERT_EQ(rows.size(), 3U);
  for (const auto& row : rows) {
    EXPECT_EQ(row.result, "device-error");
    EXPECT_EQ(row.exitStatus, 1);
    EXPECT_EQ(row.deviceCode, "e001005");
    // Counting starts afresh with each arming, so the re-armed board is also attempt 1, not 2.
    EXPECT_EQ(row.attempt, 1);
  }
  EXPECT_EQ(observer_.seen().totals.failed, 3);
}

TEST_F(StationTest, RearmAfterFlashesABoardThatStaysAgainAfterTheTimeNotBefore) {
  sim::DeviceSimulator& device = plug(1);
  startStation(station::StationSetup{.plan = plan(),
                                     .image = {},
                                     .ports = {},
                                     .rearmAfterSeconds = 0.3,
                                     .maxBoards = 0,
                                     .stationName = {},
                                     .store = nullptr});
  ASSERT_TRUE(observer_.waitForBoards(3));
  const auto uploads = device.uploads();
  // At least three, not exactly: the station keeps re-arming, so a fourth upload may have begun
  // before this copy was taken. Only the first three are looked at.
  ASSERT_GE(uploads.size(), 3U);
  // The device notes an upload's end once its report is out, which may be a little after the
  // station read it and started the re-arm time: a few ms are allowed for that.
  for (std::size_t i = 1; i < 3; ++i) {
    const double gap =
        std::chrono::duration<double>(uploads[i].requested - uploads[i - 1].ended).count();
    // 0.3 s of re-arm time less 50 ms of tolerance; three uploads give two gaps to check.
    EXPECT_GE(gap, 0.25) << "upload " << i + 1;
    EXPECT_LT(gap, 2.0) << "upload " << i + 1;
  }
}

TEST_F(StationTest, APortRemovedMidUploadEndsItsBoardAndIsArmedWhenItComesBack) {
  sim::DeviceBehaviour behaviour = instant();
  sim::RecordAction pause;
  pause.at = 3;
  pause.upload = 1;
  // Longer than the 1 s limit checked below, so a station that waited for the device's answer
  // before noticing the missing link would fail the test.
  pause.delay = 1500ms;
  behaviour.actions = {pause};
  sim::DeviceSimulator& device = plug(1, behaviour);
  startStation(3);
  // Makes sure the device has record 3 and is in its pause before the link is removed; recordsSent
  // would otherwise be unpredictable.
  ASSERT_TRUE(device.waitForRecords(3, 10s));

  // The link goes while the device thinks; the line itself stays open.
  const auto removed = std::chrono::steady_clock::now();
  // Only the link is removed, not the device, so the station can learn of it from the folder alone
  // and not from a closed line.
  fs::remove(portDir_ / "COM1");
  ASSERT_TRUE(observer_.waitForBoards(1));
  EXPECT_LT(std::chrono::steady_clock::now() - removed, 1s) << "called off at once";
  auto seen = observer_.seen();
  EXPECT_EQ(seen.boards[0].result, PortResult::NoAnswer);
  EXPECT_EQ(seen.boards[0].attempts, 1) << "no other attempt on a port that is gone";
  EXPECT_EQ(seen.boards[0].recordsSent, 3);
  ASSERT_TRUE(observer_.waitForPhase("COM1", PortPhase::Absent));

  // Now the device itself goes, so that a fresh one without the pause can take the COM1 slot.
  unplug(1);
  sim::DeviceSimulator& next = plug(1);
  ASSERT_TRUE(observer_.waitForBoards(2));
  EXPECT_EQ(successes(next), 1U);
  EXPECT_EQ(next.records(), kStationRecords);
  const auto rows = store_.rows();
  ASSERT_EQ(rows.size(), 2U);
  EXPECT_EQ(rows[0].result, "no-answer");
  EXPECT_EQ(rows[0].exitStatus, 3);
  EXPECT_EQ(rows[1].result, "success");
}

TEST_F(StationTest, EightBoardsPluggedAtRandomMomentsAreEachFlashedOnceWithTheWholeImage) {
  startStation();
  // A fixed seed repeats the same order and pauses on each run with the same library. Only thread
  // scheduling still varies.
  std::mt19937 random(19);
  std::uniform_int_distribution<int> pause(0, 150);
  std::vector<int> order = {1, 2, 3, 4, 5, 6, 7, 8};
  std::shuffle(order.begin(), order.end(), random);
  for (int com : order) {
    std::this_thread::sleep_for(std::chrono::milliseconds(pause(random)));
    plug(com);
  }
  ASSERT_TRUE(observer_.waitForBoards(8));
  // All eight are done by now; this leaves time for a wrong second upload to appear in the counts.
  std::this_thread::sleep_for(300ms);
  for (const auto& [com, device] : devices_) {
    EXPECT_EQ(device->uploads().size(), 1U) << "COM" << com;
    EXPECT_EQ(successes(*device), 1U) << "COM" << com;
    EXPECT_EQ(device->records(), kStationRecords) << "COM" << com;
  }
  const auto seen = observer_.seen();
  EXPECT_EQ(seen.totals.boards, 8);
  EXPECT_EQ(seen.totals.succeeded, 8);
  EXPECT_EQ(store_.rows().size(), 8U);
}

TEST_F(StationTest, StopEndsBoardsInProgressAsInterruptedAndReleasesEveryPort) {
  // The default behaviour is not instant, so the boards are still being sent when stop() is
  // called. With instant() they could finish first and count as successes.
  for (int com = 1; com <= 3; ++com) plug(com, sim::DeviceBehaviour{});  // 9600 baud
  station::StationEngine& engine = startStation();
  for (int com = 1; com <= 3; ++com) ASSERT_TRUE(devices_[com]->waitForRecords(2, 10s));
  // The 2 passed here is the signal number of SIGINT, and the rows' exit status follows the
  // shell's convention: 128 + 2 = 130.
  engine.stop(2);
  // Rows and ports are looked at only after wait() has returned, when the boards in progress have
  // been ended.
  const station::StationTotals totals = engine.wait();
  EXPECT_EQ(totals.boards, 3);
  EXPECT_EQ(totals.interrupted, 3);
  for (const auto& row : store_.rows()) {
    EXPECT_EQ(row.result, "interrupted");
    EXPECT_EQ(row.exitStatus, 130);
  }
  EXPECT_EQ(store_.rows().size(), 3U);
  for (const auto& [com, device] : devices_) {
    // Released: the port opens, exclusively, at once.
    const int fd = ::open(device->devicePath().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(fd, 0) << "COM" << com;
    // LOCK_NB turns a lock that is still held into an immediate failure instead of a test that
    // blocks.
    EXPECT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0) << "COM" << com;
    ::close(fd);
  }
}

TEST_F(StationTest, MaxBoardsEndsTheStationOnceThatManyBoardsAreDone) {
  sim::DeviceSimulator& device = plug(1);
  // One device stays plugged in and is re-armed after 0.05 s, so the three boards are three
  // flashings of the same device: the limit counts finished boards, not distinct ones.
  station::StationEngine& engine =
      startStation(station::StationSetup{.plan = plan(),
                                         .image = {},
                                         .ports = {},
                                         .rearmAfterSeconds = 0.05,
                                         .maxBoards = 3,
                                         .stationName = {},
                                         .store = nullptr});
  // Nothing calls stop() here; wait() returns because the third board is done, and signal() is
  // therefore 0.
  const station::StationTotals totals = engine.wait();
  EXPECT_EQ(totals.boards, 3);
  EXPECT_EQ(totals.succeeded, 3);
  // This waits until the device has noted three uploads, which makes the exact count on the next
  // line dependable.
  EXPECT_EQ(successes(device, 3), 3U);
  EXPECT_EQ(device.uploads().size(), 3U);
  EXPECT_EQ(engine.signal(), 0);
}

TEST_F(StationTest, AResultTheStoreCannotKeepIsCountedAndTheStationGoesOn) {
  // Set before the engine starts, so the first result is certain to meet the refusal.
  store_.refuse(true);
  plug(1);
  startStation();
  ASSERT_TRUE(observer_.waitForBoards(1));
  auto seen = observer_.seen();
  EXPECT_FALSE(seen.boards[0].kept);
  EXPECT_EQ(seen.totals.unkept, 1);
  EXPECT_NE(seen.notes.at("COM1").find("the result of attempt 1 could not be kept"),
            std::string::npos);
  store_.refuse(false);
  // COM1 is still plugged in but already done, so the next board to finish is the one on COM2.
  plug(2);
  ASSERT_TRUE(observer_.waitForBoards(2));
  seen = observer_.seen();
  EXPECT_TRUE(seen.boards[1].kept);
  // One row for two boards: the refused result is not written later, once the store accepts rows
  // again.
  EXPECT_EQ(store_.rows().size(), 1U);
}

TEST_F(StationTest, APortNamedOutrightIsShownFromTheStartAndTriedWhenItAppears) {
  cli::PortChoice com4;
  com4.name = "COM4";
  com4.number = 4;
  startStation(station::StationSetup{.plan = plan(),
                                     .image = {},
                                     .ports = {com4},
                                     .rearmAfterSeconds = {},
                                     .maxBoards = 0,
                                     .stationName = {},
                                     .store = nullptr});
  // Read before anything is plugged in: the port is listed because it was named, while a pattern
  // has nothing to list until a link matches.
  const auto ports = engine_->ports();
  ASSERT_EQ(ports.size(), 1U);
  EXPECT_EQ(ports[0].name, "COM4");
  EXPECT_EQ(ports[0].phase, PortPhase::Absent);
  // Plugged before COM4, so had the station watched it, it would have had the earlier chance to be
  // flashed.
  plug(3);  // not watched
  sim::DeviceSimulator& device = plug(4);
  ASSERT_TRUE(observer_.waitForBoards(1));
  EXPECT_EQ(successes(device), 1U);
  EXPECT_EQ(devices_[3]->observation().programRequests, 0U);
}

}  // namespace
}  // namespace pyrelle::test
