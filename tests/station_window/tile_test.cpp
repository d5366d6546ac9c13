// A tile's state machine without a toolkit or a station: what the station says about a port
// becomes the tile's words, look and log.

#include "station_window/tile.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>

#include "cli/console.h"
#include "cli/station_console.h"

namespace pyrelle::station_window {
namespace {

using namespace std::chrono_literals;
using cli::PortResult;
using station::PortPhase;

// All times in these tests are this one plus an offset, handed to the model as arguments, so
// seconds pass without any waiting.
const Clock::time_point t0 = Clock::now();

// A finished board on COM3, filled in as far as tiles and logs read it. Success counts 300 of 300
// records, any other result stops at 120; the 16.04 seconds appear in a tile as "16 s".
std::shared_ptr<const station::BoardResult> board(PortResult result, std::string code = {},
                                                  std::string sentence = {},
                                                  std::string failure = {}) {
  auto done = std::make_shared<station::BoardResult>();
  done->port = {0, "COM3"};
  done->result = result;
  done->deviceCode = std::move(code);
  done->deviceSentence = std::move(sentence);
  done->failure = std::move(failure);
  done->message = "Transfer successful.";
  done->recordsSent = result == PortResult::Success ? 300 : 120;
  done->records = 300;
  done->seconds = 16.04;
  done->ended = std::chrono::system_clock::now();
  return done;
}

// A port's status as the station would report it. Zero for tryNumber or attempt means there is
// none to tell of, and the tile then leaves it out. The device is set in every phase, so a case
// about a port never seen has to clear it.
station::PortStatus port(PortPhase phase, int tryNumber = 0, int attempt = 0,
                         std::shared_ptr<const station::BoardResult> last = nullptr) {
  station::PortStatus status;
  status.name = "COM3";
  status.device = "/dev/ttyUSB0";
  status.phase = phase;
  status.tryNumber = tryNumber;
  status.attempt = attempt;
  status.lastBoard = std::move(last);
  return status;
}

// One status and every word and flag the tile must show for it.
struct TileCase {
  const char* name;
  station::PortStatus status;
  TileLook look;
  std::string state;
  std::string detail;
  std::string hint;
  bool busy;
  bool rearmable;
};

void PrintTo(const TileCase& c, std::ostream* os) { *os << c.name; }

class TileStateTest : public ::testing::TestWithParam<TileCase> {};

TEST_P(TileStateTest, EachStateHasItsWordsAndItsLook) {
  const TileCase& c = GetParam();
  // Three attempts are allowed per board, the "of 3" in the expected details.
  TileModel model(3);
  model.update(c.status, t0);
  const TileView view = model.view(t0);
  EXPECT_EQ(view.port, "COM3");
  EXPECT_EQ(view.look, c.look);
  EXPECT_EQ(view.state, c.state);
  EXPECT_EQ(view.detail, c.detail);
  EXPECT_EQ(view.hint, c.hint);
  EXPECT_EQ(view.busy, c.busy);
  EXPECT_EQ(view.rearmable, c.rearmable);
  // No case in the table is uploading, so none may show a bar.
  EXPECT_FALSE(view.progress.has_value());
}

// Works on its own copy, so it can wrap a status built in place in the table.
station::PortStatus withProblem(station::PortStatus status) {
  status.problem = "Permission denied";
  return status;
}

// The look does not follow the phase alone. Waiting and Trying both look like Waiting while no
// board has been met, but like Trying once an attempt is counted or the port has a problem:
// Waiting with attempt 2 gives "Trying again", while Trying with try 4 gives "Waiting for a
// board". An absent port with a device was unplugged; one without was never there.
INSTANTIATE_TEST_SUITE_P(
    States, TileStateTest,
    ::testing::Values(
        TileCase{"NeverThere", [] { auto s = port(PortPhase::Absent); s.device.clear(); return s; }(),
                 TileLook::Absent, "Not connected", "", "Plug in the adapter", false, false},
        TileCase{"Unplugged", port(PortPhase::Absent), TileLook::Absent, "Not connected", "",
                 "Unplugged", false, false},
        TileCase{"ArmedNoTryYet", port(PortPhase::Waiting), TileLook::Waiting,
                 "Waiting for a board", "", "", false, false},
        TileCase{"NothingAnswersYet", port(PortPhase::Trying, 4), TileLook::Waiting,
                 "Waiting for a board", "try 4", "", false, false},
        TileCase{"PortCannotBeOpened", withProblem(port(PortPhase::Waiting, 2)), TileLook::Trying,
                 "Cannot open the port", "Permission denied", "", false, false},
        TileCase{"ABoardsNextAttemptIsDue", port(PortPhase::Waiting, 0, 2), TileLook::Trying,
                 "Trying again", "board not answering, attempt 2 of 3", "", true, false},
        TileCase{"ABoardsNextAttemptIsOnTheLine", port(PortPhase::Trying, 0, 3), TileLook::Trying,
                 "Trying again", "board not answering, attempt 3 of 3", "", true, false},
        TileCase{"Passed", port(PortPhase::Finished, 0, 0, board(PortResult::Success, "s0000012C")),
                 TileLook::Passed, "Success", "records 300/300 in 16 s",
                 "Unplug the board, or re-arm", false, true},
        TileCase{"RefusedByTheDevice",
                 port(PortPhase::Finished, 0, 0,
                      board(PortResult::DeviceError, "e001005",
                            "This file is not intended for this hardware.",
                            "the device reported an error at record 3 of 300")),
                 TileLook::Failed, "Failed",
                 "device-error: This file is not intended for this hardware.",
                 "Unplug the board, or re-arm", false, true},
        TileCase{"StoppedAnswering",
                 port(PortPhase::Finished, 0, 0,
                      board(PortResult::NoAnswer, {}, {}, "the device stopped answering")),
                 TileLook::Failed, "Failed", "no-answer: the device stopped answering",
                 "Unplug the board, or re-arm", false, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(TileTest, AnUploadShowsItsRecordsAndSecondsAndItsBar) {
  TileModel model(1);
  station::PortStatus status = port(PortPhase::Uploading, 0, 1);
  model.update(status, t0);
  // No progress has come yet, so the detail has the time alone and no record count.
  EXPECT_EQ(model.view(t0).detail, "0.0 s");
  status.progress = UploadProgress{120, 300, 2000, 5000};
  model.update(status, t0 + 5s);
  const TileView view = model.view(t0 + 12s);
  EXPECT_EQ(view.look, TileLook::Uploading);
  EXPECT_EQ(view.state, "Uploading");
  EXPECT_EQ(view.detail, "records 120/300, 12 s") << "counted from the start of the upload";
  ASSERT_TRUE(view.progress.has_value());
  EXPECT_EQ(view.progress->value, 120);
  EXPECT_EQ(view.progress->maximum, 300);
  EXPECT_TRUE(view.busy);
  EXPECT_TRUE(model.uploading());

  // A second attempt at the same board: its seconds go on from the first's start.
  model.update(port(PortPhase::Waiting, 0, 2), t0 + 20s);
  model.update(port(PortPhase::Uploading, 0, 2), t0 + 21s);
  // The model was made for one attempt while the status says 2; the text gives both numbers as
  // they came.
  EXPECT_EQ(model.view(t0 + 30s).state, "Uploading (attempt 2 of 1)");
  // Counted from the first upload at t0, not from the second at t0 + 21 s, so the waiting between
  // them is included. This status has no progress, and the records of the first attempt are gone
  // from the text.
  EXPECT_EQ(model.view(t0 + 30s).detail, "30 s");
}

TEST(TileTest, ThePortsLastBoardStaysInViewOnceThePortMovesOn) {
  TileModel model(1);
  auto last = board(PortResult::DeviceError, "e001005", "This file is not intended for this hardware.");
  model.update(port(PortPhase::Finished, 0, 0, last), t0);
  // This status carries no last board, so the line checked below must come from what the model
  // itself kept.
  model.update(port(PortPhase::Waiting), t0);
  const TileView view = model.view(t0);
  EXPECT_EQ(view.look, TileLook::Waiting);
  // Only the start is compared, as the time of day follows it.
  EXPECT_EQ(view.lastBoard.rfind("Last board: device-error at ", 0), 0U) << view.lastBoard;

  // The tile of the station that takes over keeps it, until a board of its own is done.
  TileModel next(1);
  next.takeOver(model);
  // Finished without a board of its own: the Failed look can only come from the board taken over
  // from the other model.
  next.update(port(PortPhase::Finished), t0);
  EXPECT_EQ(next.view(t0).look, TileLook::Failed);
  next.update(port(PortPhase::Finished, 0, 0, board(PortResult::Success)), t0);
  EXPECT_EQ(next.view(t0).look, TileLook::Passed);
}

// Everything a file descriptor received, once closed.
class CapturedStream {
 public:
  CapturedStream() {
    // An array and not a pointer to a literal, because mkstemp() writes the name it chose over the
    // X's; path_ is therefore copied only after the call.
    char name[] = "/tmp/pyrelle-tile-XXXXXX";
    fd_ = ::mkstemp(name);
    path_ = name;
  }
  ~CapturedStream() {
    // Negative when no file could be made, and then there is nothing to close.
    if (fd_ >= 0) ::close(fd_);
    ::unlink(path_.c_str());
  }
  int fd() const { return fd_; }
  std::string text() const {
    // Opened anew by its path, so reading starts at the beginning and does not move the position
    // at which fd_ writes.
    std::ifstream file(path_, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
  }

 private:
  int fd_ = -1;
  std::string path_;
};

TEST(TileTest, ATilesLogIsWhatTheCommandLinePrintsForItsBoard) {
  CapturedStream out;
  CapturedStream err;
  // Output and errors are captured apart; only the output is compared with the tile's log.
  cli::Console console(cli::OutputStream(out.fd(), false), cli::OutputStream(err.fd(), false));
  cli::StationConsole commandLine(console, 5, 67);
  TileModel tile(1);
  const station::PortRef ref{0, "COM3"};

  // Pieces cut anywhere, as the station hands them; a board whose log has a line still open
  // when it ends.
  const char* pieces[] = {"Open", "ing: /work/app.s19\nPort: COM3.\n", "Sending file...",
                          "\nResult: failed... see above errors."};
  // The console and the tile get the same status, pieces and result in the same order, so any
  // difference between their texts is of their own making.
  station::PortStatus uploading = port(PortPhase::Uploading, 0, 1);
  commandLine.portChanged(uploading);
  tile.update(uploading, t0);
  for (const char* piece : pieces) {
    commandLine.logText(ref, piece);
    tile.appendLog(piece);
  }
  station::BoardResult done = *board(PortResult::DeviceError, "e001005");
  // The board's own copy of the log, the same text as the pieces. It must not be added again to
  // what has already been shown.
  done.log = std::string(pieces[0]) + pieces[1] + pieces[2] + pieces[3];
  station::StationTotals totals;
  totals.boards = totals.failed = 1;
  commandLine.boardFinished(done, totals);
  tile.finishBoard(done);

  const std::string printed = out.text();
  const std::string totalsText = cli::totalsLine(totals);
  // Makes sure the subtractions below cannot go under zero, where an unsigned size would wrap
  // round.
  ASSERT_GT(printed.size(), totalsText.size());
  // The command line ends with a line of totals for the whole station, which a single tile does
  // not have, so it is checked and cut off before the two are compared.
  ASSERT_EQ(printed.substr(printed.size() - totalsText.size()), totalsText);
  EXPECT_EQ(tile.log(), printed.substr(0, printed.size() - totalsText.size()));
  // "Open" and "ing: ..." came as two pieces but make one line with one "COM3: " in front: the
  // prefix belongs to lines, not to pieces.
  EXPECT_EQ(tile.log().rfind("COM3: Opening: /work/app.s19\nCOM3: Port: COM3.\n", 0), 0U)
      << tile.log();

  // The next board's log replaces it from its first words on.
  tile.update(uploading, t0);
  tile.appendLog("Opening: /work/app.s19\n");
  EXPECT_EQ(tile.log(), "COM3: Opening: /work/app.s19\n");
}

TEST(TileTest, ATileThatMissedTheLogTakesTheBoardsOwnCopy) {
  TileModel tile(1);
  // The upload is announced but no piece of its log is appended, so when the board is finished the
  // tile has only the result's copy to go by.
  tile.update(port(PortPhase::Uploading, 0, 1), t0);
  station::BoardResult done = *board(PortResult::Success, "s0000012C");
  done.log = "Opening: /work/app.s19\nResult: Success!\n";
  tile.finishBoard(done);
  // The copy is given the port's name line by line, just as pieces are, and the board's closing
  // line follows it.
  EXPECT_EQ(tile.log(), "COM3: Opening: /work/app.s19\nCOM3: Result: Success!\n" +
                            cli::boardLine(done));
}

}  // namespace
}  // namespace pyrelle::station_window
