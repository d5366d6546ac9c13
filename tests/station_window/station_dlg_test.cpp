// The station window's behaviour without a toolkit, over a real station engine and simulated
// boards plugged into a port folder: what the tiles say, the image and its guard, a new image
// refused while boards are flashed, the closing guard, re-arming, the counts and the results.

#include "station_window/station_dlg.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <memory>
#include <thread>

#include "port_bench.h"
#include "recording_services.h"

namespace pyrelle::test {
namespace {

using station_window::StationDlg;
using station_window::StationWindowSetup;
using station_window::TileLook;

// Each test puts simulated boards in the PortBench, opens a StationDlg over them, calls its
// handlers as a user would, and reads what RecordingServices was shown. Whatever the station
// posts, and every timer, runs only while the test waits in waitForLook(), runUntil() or runFor(),
// so a result has to be waited for before it is read. The services object outlives each window, so
// boxes, messages and file answers build up until a test clears them. Options such as withStore
// must be set before open(), which builds the window and starts it.
class StationDlgTest : public ::testing::Test {
 protected:
  void TearDown() override {
    // Ends the window while services and kept, which it was handed by reference and by pointer,
    // still exist. Does nothing after a test that has already reset it.
    dlg.reset();
  }

  // The window on `image` ("" for none), watching COM*.
  void open(const std::string& image, cli::UploadOptions options = {}) {
    options.imagePath = image;
    // Only a caller that named no port gets the pattern; explicit ports are kept.
    if (options.ports.empty()) {
      cli::PortChoice every;
      every.name = "COM*";
      every.pattern = true;
      options.ports = {every};
    }
    // Replaces whatever the caller passed: every window here retries after 50 ms.
    options.retryDelaySeconds = 0.05;
    StationWindowSetup setup;
    setup.options = std::move(options);
    setup.stationName = "bench-1";
    // Decided at this moment: setting withStore after open() has no effect on the window.
    if (withStore) {
      setup.store = &kept;
      setup.storeName = "results.sqlite";
    }
    // The new window is constructed before the assignment destroys the previous one, which matters
    // to a test that calls open() more than once. initWindow() runs when only the new one is left.
    dlg = std::make_unique<StationDlg>(services, std::move(setup));
    dlg->initWindow();
  }

  // The tile of COM<com>, once the window has one.
  const station_window::TileView* tileOf(int com) {
    const std::string name = "COM" + std::to_string(com);
    // The pointer goes into services.tiles, and setTileCount() may move those elements, so it is
    // looked up again after a wait rather than kept across one.
    for (const auto& tile : services.tiles) {
      if (tile.port == name) return &tile;
    }
    return nullptr;
  }
  // Looks the tile up anew after each round of posted work, and gives false when the limit passes.
  // A look that comes and goes within one round is never seen, so the tests that wait for
  // Uploading plug in a board that pauses.
  bool waitForLook(int com, TileLook look, std::chrono::milliseconds limit = 20s) {
    return services.runUntil(
        [&] {
          const auto* tile = tileOf(com);
          return tile != nullptr && tile->look == look;
        },
        limit);
  }
  // The handlers take a tile's index, not its port. A missing tile throws, which fails the test,
  // instead of giving an index that would address another board.
  std::size_t indexOf(int com) {
    const std::string name = "COM" + std::to_string(com);
    for (std::size_t i = 0; i < services.tiles.size(); ++i) {
      if (services.tiles[i].port == name) return i;
    }
    throw std::runtime_error("no tile for " + name);
  }

  PortBench bench;
  bool withStore = false;  // --db: the rows go to `kept`
  station_window::SessionResults kept;
  RecordingServices services;
  // Null until open(). Declared last, so it would also be destroyed before the members it uses.
  std::unique_ptr<StationDlg> dlg;
};

TEST_F(StationDlgTest, WithoutAnImageTheWindowOpensOnThePickerAndWatchesNoPort) {
  sim::DeviceSimulator& board = bench.plug(1);
  open("");
  EXPECT_TRUE(services.pickerShown);
  EXPECT_FALSE(dlg->stationRunning());
  // Six retry delays of 50 ms: time enough for a station that was running by mistake to show a
  // tile or ask the board for programming.
  services.runFor(300ms);
  EXPECT_TRUE(services.tiles.empty());
  EXPECT_EQ(board.observation().programRequests, 0U);

  // Cancelled: nothing changes. Chosen: the station starts and the board is flashed.
  dlg->onChooseImage();
  // No file answer was scripted, so the dialog came back cancelled. It counts all the same, which
  // is why two dialogs are expected below.
  EXPECT_TRUE(services.pickerShown);
  services.fileAnswers.push_back(bench.writeImage("app.s19"));
  dlg->onChooseImage();
  EXPECT_FALSE(services.pickerShown);
  EXPECT_EQ(services.fileDialogs, 2);
  ASSERT_TRUE(waitForLook(1, TileLook::Passed));
  ASSERT_EQ(dlg->recentImages().size(), 1U);
  EXPECT_EQ(dlg->recentImages()[0], (bench.dir() / "app.s19").string());
  EXPECT_EQ(dlg->lastDir(), bench.dir().string());
}

TEST_F(StationDlgTest, TheHeaderShowsTheScanTheDigestAndTheGuard) {
  cli::UploadOptions options;
  // Both expectations match the image, otherwise it would be refused and no header shown. The
  // header pads them to eight hex digits: 0x1002 reads 0x00001002.
  options.expectTarget = 3;
  options.expectSubdevice = 0x1002;
  open(bench.writeImage("app.s19"), options);
  ASSERT_TRUE(services.image.has_value());
  const station_window::ImageHeader& header = *services.image;
  EXPECT_EQ(header.fileName, "app.s19");
  EXPECT_EQ(header.folder, bench.dir().string());
  EXPECT_EQ(header.targetId, "0x00000003 (Digital TX)");
  EXPECT_EQ(header.subdeviceId, "0x00001002 (PIC)");
  // The counts and the digest belong to the text writeImage() writes by default; editing that text
  // means updating all three.
  EXPECT_EQ(header.recordCount, "5");
  EXPECT_EQ(header.totalBytes, "67");
  EXPECT_EQ(header.sha256, "d313d0d6ff4cf49084c5fc6f9b1897002570d9a03ca3bdfc35a2aab50f74aa96");
  EXPECT_EQ(header.guard,
            "target hardware ID 0x00000003 and sub device ID 0x00001002, as the image has them");
}

// One image has a target ID other than the expected one, the other is refused by the scan. Both
// must end the same way: the picker, one warning box, no running station and no entry among the
// recent images.
TEST_F(StationDlgTest, AnImageTheGuardOrTheScanRefusesIsNotFlashed) {
  struct Case {
    const char* name;
    std::string text;
    std::uint32_t expectTarget;
    const char* said;
  };
  const Case cases[] = {
      {"guard", kBenchImage, 4,
       "This image is not flashed: the image's target hardware ID is 0x00000003, not the "
       "expected 0x00000004."},
      {"scan", "S1130000000102030405060708090A0B0C0D0E0F74\r\n", 3,
       "Unable to process file. Please reselect and try again."},
  };
  sim::DeviceSimulator& board = bench.plug(1);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    cli::UploadOptions options;
    options.expectTarget = c.expectTarget;
    // The services are shared by both passes; without this the second pass would find two boxes.
    services.boxes.clear();
    open(bench.writeImage(std::string(c.name) + ".s19", c.text), options);
    EXPECT_TRUE(services.pickerShown);
    EXPECT_FALSE(dlg->stationRunning());
    ASSERT_EQ(services.boxes.size(), 1U);
    // rfind with position 0 can match only at the start, so this asks whether the text begins with
    // the words and lets more follow.
    EXPECT_EQ(services.boxes[0].text.rfind(c.said, 0), 0U) << services.boxes[0].text;
    EXPECT_EQ(services.boxes[0].icon, BoxIcon::Warning);
    EXPECT_TRUE(dlg->recentImages().empty());
  }
  // The board was plugged in the whole time, so a refused image that had still started a station
  // would show here as a program request.
  services.runFor(200ms);
  EXPECT_EQ(board.observation().programRequests, 0U);
}

TEST_F(StationDlgTest, TilesSayWhatBecameOfEachBoardAndTheCountsAndResultsFollow) {
  bench.plug(1);
  bench.plug(2, PortBench::wrongHardware());
  open(bench.writeImage("app.s19"));
  ASSERT_TRUE(waitForLook(1, TileLook::Passed));
  ASSERT_TRUE(waitForLook(2, TileLook::Failed));

  // A copy, so the checks below read one moment of the tile whatever later waits do to it.
  const auto passed = *tileOf(1);
  EXPECT_EQ(passed.state, "Success");
  // The seconds after "in" differ from run to run, so only the start is compared.
  EXPECT_EQ(passed.detail.rfind("records 5/5 in ", 0), 0U) << passed.detail;
  EXPECT_TRUE(passed.rearmable);
  EXPECT_FALSE(passed.busy);
  EXPECT_EQ(passed.hint, "Unplug the board, or re-arm");
  const auto failed = *tileOf(2);
  EXPECT_EQ(failed.state, "Failed");
  EXPECT_EQ(failed.detail, "device-error: This file is not intended for this hardware.");

  // A tile's look does not promise that the history has been shown yet, so the rows are waited for
  // on their own.
  ASSERT_TRUE(services.runUntil([&] { return services.history.rows.size() == 2; }));
  EXPECT_EQ(services.counts.passed, 1);
  EXPECT_EQ(services.counts.failed, 1);
  EXPECT_EQ(services.counts.total, 2);
  EXPECT_EQ(services.counts.perHour, "-") << "less than a minute: no rate yet";
  // Newest first; this session's only, as there is no --db.
  const auto& rows = services.history.rows;
  // Equal times are accepted. The two boards run side by side and either may end first, so the
  // rows are not tied to a port here.
  EXPECT_GE(rows[0].ended, rows[1].ended);
  EXPECT_EQ(services.history.source, "this session only (no --db: nothing is kept)");
  EXPECT_EQ((std::vector<std::string>{"COM1", "COM2"}), services.history.ports);
  for (const auto& row : rows) EXPECT_EQ(row.station, "bench-1");

  // The filter by port.
  dlg->onFilter("COM2");
  // Two rows become one, which makes the size a usable sign that the filtered list has arrived.
  ASSERT_TRUE(services.runUntil([&] { return services.history.rows.size() == 1; }));
  EXPECT_EQ(services.history.rows[0].port, "COM2");
  EXPECT_EQ(services.history.rows[0].result, "device-error");
  EXPECT_EQ(services.history.filter, "COM2");
  EXPECT_EQ(services.history.ports.size(), 2U) << "every port stays offered";

  // The log of each tile: its board's, from "Opening" to the board's line.
  const std::string& log = dlg->tileLog(indexOf(2));
  EXPECT_EQ(log.rfind("COM2: Opening: ", 0), 0U) << log;
  EXPECT_NE(log.find("COM2: Result: failed... see above errors.\n"), std::string::npos) << log;
  // The closing line carries the port, the result, the device's answer and how far it came: 3 of
  // the 5 records that COM1 got through.
  EXPECT_NE(log.find("  COM2  -  device-error  e001005  3/5  "), std::string::npos) << log;
}

TEST_F(StationDlgTest, ANewImageIsRefusedWhileABoardIsBeingFlashed) {
  // The pause holds the board in Uploading while both ways of changing the image are tried.
  sim::DeviceSimulator& board = bench.plug(1, PortBench::pausing(1500ms));
  open(bench.writeImage("app.s19"));
  ASSERT_TRUE(waitForLook(1, TileLook::Uploading));
  EXPECT_TRUE(tileOf(1)->busy);
  EXPECT_EQ(dlg->boardsBusy(), 1);

  // The refusal comes before any file dialog, so this answer stays in the queue. The
  // onChooseImage() at the end of the test takes it, which is how other.s19 gets chosen there
  // without another push.
  services.fileAnswers.push_back(bench.writeImage("other.s19"));
  dlg->onChooseImage();
  ASSERT_EQ(services.boxes.size(), 1U);
  EXPECT_EQ(services.boxes[0].text, "1 board is being flashed. The image can change once it is done.");
  EXPECT_EQ(services.fileDialogs, 0) << "refused before the file dialog";
  // Naming an image directly meets the same guard as the file dialog: a second box, and the image
  // stays.
  dlg->onUseImage(bench.writeImage("other.s19"));
  EXPECT_EQ(services.boxes.size(), 2U);
  EXPECT_EQ(services.image->fileName, "app.s19");

  // The board goes on and is done; now the image may change.
  ASSERT_TRUE(waitForLook(1, TileLook::Passed));
  EXPECT_TRUE(board.waitForUploads(1, 5s));
  EXPECT_EQ(board.uploads().size(), 1U);
  dlg->onChooseImage();
  EXPECT_EQ(services.boxes.size(), 2U);
  EXPECT_EQ(services.image->fileName, "other.s19");
}

TEST_F(StationDlgTest, ANewImageLeavesABoardThatIsDoneAloneAndFlashesTheNextOnes) {
  sim::DeviceSimulator& first = bench.plug(1);
  open(bench.writeImage("app.s19"));
  ASSERT_TRUE(waitForLook(1, TileLook::Passed));

  services.fileAnswers.push_back(bench.writeImage("other.s19"));
  dlg->onChooseImage();
  ASSERT_EQ(services.image->fileName, "other.s19");
  // Eight retry delays, in which a board flashed again under the new image would have sent a
  // second program request.
  services.runFor(400ms);
  EXPECT_EQ(first.observation().programRequests, 1U) << "done under the old image: not again";
  ASSERT_NE(tileOf(1), nullptr);
  EXPECT_EQ(tileOf(1)->look, TileLook::Passed) << "its tile still says so";
  EXPECT_TRUE(tileOf(1)->rearmable);
  EXPECT_FALSE(dlg->tileLog(indexOf(1)).empty());
  EXPECT_EQ(services.counts.total, 0) << "the counts are the new image's";

  sim::DeviceSimulator& second = bench.plug(2);
  ASSERT_TRUE(waitForLook(2, TileLook::Passed));
  EXPECT_TRUE(second.waitForUploads(1, 5s));
  EXPECT_EQ(second.uploads().size(), 1U);
  // Re-armed, the first board gets the new image.
  dlg->onRearm(indexOf(1));
  ASSERT_TRUE(services.runUntil([&] { return first.uploads().size() == 2; }));
  // The total is 2 although three uploads took place: the second board and the re-armed first one
  // count, the first board's upload under app.s19 does not.
  ASSERT_TRUE(services.runUntil([&] { return services.counts.total == 2; }));
}

// The total works as the clock of this test: two boards make 2, re-arming one makes 3, re-arming
// both makes 5. The uploads per board go 1, 2, 3 for COM1 and 1, 1, 2 for COM2.
TEST_F(StationDlgTest, ReArmingFlashesTheBoardsWaitingAgainAndSaysWhenThereIsNone) {
  sim::DeviceSimulator& one = bench.plug(1);
  sim::DeviceSimulator& two = bench.plug(2);
  open(bench.writeImage("app.s19"));
  ASSERT_TRUE(waitForLook(1, TileLook::Passed));
  ASSERT_TRUE(waitForLook(2, TileLook::Passed));
  // Time for a board that is done to be flashed again without being asked; the single upload shows
  // that it was not.
  services.runFor(200ms);
  EXPECT_EQ(one.uploads().size(), 1U);

  dlg->onRearm(indexOf(1));
  ASSERT_TRUE(services.runUntil([&] { return services.counts.total == 3; }));
  // A device counts its upload once its report is out, which may be after the station is done.
  EXPECT_TRUE(one.waitForUploads(2, 5s));
  EXPECT_EQ(one.uploads().size(), 2U);
  EXPECT_EQ(two.uploads().size(), 1U);

  dlg->onRearmAll();
  ASSERT_TRUE(services.runUntil([&] { return services.counts.total == 5; }));
  EXPECT_TRUE(one.waitForUploads(3, 5s) && two.waitForUploads(2, 5s));
  EXPECT_EQ(one.uploads().size(), 3U);
  EXPECT_EQ(two.uploads().size(), 2U);
  EXPECT_EQ(services.counts.passed, 5);

  // Leaves only the two refusals to be counted below.
  services.messages.clear();
  bench.unplug(1);
  bench.unplug(2);
  // Both tiles must have turned Absent first, or the ports could still count as waiting. The tiles
  // themselves stay, so indexOf(1) keeps working with the board gone.
  ASSERT_TRUE(waitForLook(1, TileLook::Absent));
  ASSERT_TRUE(waitForLook(2, TileLook::Absent));
  dlg->onRearmAll();
  dlg->onRearm(indexOf(1));
  ASSERT_EQ(services.messages.size(), 2U) << ::testing::PrintToString(services.messages);
  EXPECT_EQ(services.messages[0], "No port is waiting for unplug or re-arm");
  EXPECT_EQ(services.messages[1], "COM1: not waiting for unplug or re-arm");
  EXPECT_EQ(tileOf(1)->lastBoard.rfind("Last board: success at ", 0), 0U) << tileOf(1)->lastBoard;
}

TEST_F(StationDlgTest, ClosingAsksWhileABoardIsBeingFlashedAndOnlyThen) {
  sim::DeviceSimulator& board = bench.plug(1, PortBench::pausing(1500ms));
  open(bench.writeImage("app.s19"));
  ASSERT_TRUE(waitForLook(1, TileLook::Uploading));

  // No answer is scripted, and RecordingServices then answers a yes-or-no box with No.
  dlg->onClose();  // No: the window stays and the board goes on
  ASSERT_EQ(services.boxes.size(), 1U);
  const MessageBoxParams& question = services.boxes[0];
  EXPECT_EQ(question.text,
            "1 board is being flashed. If you exit now, the\n"
            "unit will not function until the upgrade is completed.\n"
            "Are you sure you want to exit?");
  EXPECT_EQ(question.buttons, BoxButtons::YesNo);
  EXPECT_EQ(question.defaultButton, BoxAnswer::No);
  EXPECT_EQ(question.icon, BoxIcon::Warning);
  EXPECT_FALSE(services.closed);
  ASSERT_TRUE(waitForLook(1, TileLook::Passed));
  ASSERT_TRUE(board.waitForUploads(1, 5s));
  // The refused close left the upload undisturbed to its end.
  EXPECT_EQ(board.uploads()[0].outcome, sim::UploadOutcome::Success);

  dlg->onClose();  // nothing in progress: no question
  EXPECT_EQ(services.boxes.size(), 1U);
  EXPECT_TRUE(services.closed);
}

TEST_F(StationDlgTest, ClosingWithYesEndsTheBoardsAsInterruptedAndReleasesThePorts) {
  sim::DeviceSimulator& board = bench.plug(1, PortBench::pausing(3000ms));
  withStore = true;
  open(bench.writeImage("app.s19"));
  ASSERT_TRUE(waitForLook(1, TileLook::Uploading));
  // Closing at a known record makes the stored row exact: three records sent, the third still
  // unanswered.
  ASSERT_TRUE(board.waitForRecords(3, 10s));  // the board thinks over the third
  services.boxAnswers.push_back(BoxAnswer::Yes);
  dlg->onClose();
  EXPECT_TRUE(services.closed);
  // Only the window's destruction is timed. The board pauses for 3 s, so ending within 2 s shows
  // that its answer was not waited out.
  const auto closing = std::chrono::steady_clock::now();
  dlg.reset();  // as the window goes
  EXPECT_LT(std::chrono::steady_clock::now() - closing, 2s) << "the board is not waited for";
  // Read after the window is gone, when no more rows can be added by it; kept belongs to the
  // fixture and is still there.
  const auto rows = kept.list({}).rows;
  ASSERT_EQ(rows.size(), 1U);
  EXPECT_EQ(rows[0].result, "interrupted");
  // By shell convention 128 plus SIGINT's number, 2.
  EXPECT_EQ(rows[0].exitStatus, 130) << "as Ctrl-C ends it on the command line";
  EXPECT_EQ(rows[0].recordsSent, 3);
  // Released: the port opens, exclusively, at once.
  const int fd = ::open(board.devicePath().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
  ASSERT_GE(fd, 0);
  // LOCK_NB makes this fail at once if another open of the device still holds its lock, instead of
  // waiting for it.
  EXPECT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
  ::close(fd);
}

TEST_F(StationDlgTest, SecondsCountWhileABoardUploadsAndNoTimerRunsWhenNoneDoes) {
  bench.plug(1, PortBench::pausing(2500ms));
  open(bench.writeImage("app.s19"));
  ASSERT_TRUE(waitForLook(1, TileLook::Uploading));
  // The text ", 1." appears once the shown seconds reach one. The board's pause of 2.5 s leaves
  // time to see it before the upload ends.
  ASSERT_TRUE(services.runUntil([&] { return tileOf(1)->detail.find(", 1.") != std::string::npos; }, 5s))
      << tileOf(1)->detail;
  ASSERT_TRUE(waitForLook(1, TileLook::Passed));
  // A timer set during the upload may still be pending when the tile turns to Passed. This lets it
  // fire, and the count below shows that it was not set again.
  services.runFor(1200ms);
  // Only the counts' slow refresh is left.
  EXPECT_EQ(services.timersPending(), 1U);
}

}  // namespace
}  // namespace pyrelle::test
