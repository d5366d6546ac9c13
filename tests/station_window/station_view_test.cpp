// The station window on the offscreen platform: the real widgets over the real station, with
// simulated boards plugged into a port folder; only file dialogs and message boxes are scripted.

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QListWidget>
#include <QScrollArea>
#include <QStatusBar>
#include <QTableWidget>
#include <QTest>
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <vector>

#include "port_bench.h"
#include "scripted_station_dialogs.h"
#include "station_window/qt/counts_bar.h"
#include "station_window/qt/history_panel.h"
#include "station_window/qt/image_header_panel.h"
#include "station_window/qt/image_picker.h"
#include "station_window/qt/look_style.h"
#include "station_window/qt/station_window.h"
#include "station_window/qt/tile_grid.h"
#include "station_window/qt/tile_log_dialog.h"
#include "station_window/qt/tile_widget.h"
#include "station_window/station_window_options.h"

namespace pyrelle::test {
namespace {

using station_window::TileLook;
using station_window::TileWidget;

// The records of a CSV file, each as its text: a quoted field (the log) may hold line ends.
std::vector<std::string> csvRecords(const std::string& path) {
  // Binary mode hands over the bytes as written, so a carriage return before a line end would stay
  // in the record.
  std::ifstream file(path, std::ios::binary);
  std::vector<std::string> records;
  std::string record;
  bool quoted = false;
  for (char c; file.get(c);) {
    // The quotes stay in the record and only flip the state. A doubled quote inside a field flips
    // it twice and so changes nothing, which is why escaped quotes need no case of their own.
    if (c == '"') quoted = !quoted;
    if (!quoted && c == '\n') {
      // A record is added only when its line end is met outside quotes, so the size counts ended
      // records: a heading and three rows give 4, however many lines the quoted logs span.
      records.push_back(record);
      record.clear();
    } else {
      record += c;
    }
  }
  return records;
}

// Zero-width spaces in a label let a long text wrap but are not seen. They are taken out of a
// copy, so a test can compare with the plain words while the label keeps its text.
QString shown(const QLabel* label) { return label->text().remove(QChar(0x200B)); }

// Polls the condition while Qt's event loop keeps running, so timers, queued signals and repaints
// go on; a plain sleep would hold up the very change being waited for. Returns false once the
// limit is over, which callers must check.
bool waitUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit = 20s) {
  return QTest::qWaitFor(condition, static_cast<int>(limit.count()));
}

// Each test gets a fresh fixture. It writes an image and calls open(), plugs simulated boards into
// bench, waits for a look or a count, and then reads the widgets. Answers for dialogs are queued
// in dialogs before the action that asks, because the asking happens inside that action.
class StationViewTest : public ::testing::Test {
 protected:
  void TearDown() override {
    dialogs.boxAnswers.push_back(BoxAnswer::Yes);  // a board still busy does not hold the test
    // Comes after the answer is queued, since ending the window is what could ask for it. The
    // bench and the dialogs it uses are still alive here.
    window.reset();
  }

  // The window as pyrelle-station `args` would open it, the ports watched COM* unless named.
  void open(std::vector<std::string> args, std::vector<std::string> recent = {}) {
    // Only the separate word --port is looked for. A test that names its ports as --port=NAME
    // would get COM* watched as well.
    if (std::find(args.begin(), args.end(), "--port") == args.end()) {
      args.insert(args.begin(), {"--port", "COM*"});
    }
    // Cuts the pause between tries to 50 ms, so that the waits in the tests are not spent on it.
    args.insert(args.begin(), {"--retry-delay", "0.05"});
    const auto options = station_window::parseStationWindowOptions(args);
    // ASSERT needs a function returning void, so open() returns nothing. A failure here ends
    // open() alone and leaves window empty; the options' error is printed with it.
    ASSERT_EQ(options.action, station_window::StationWindowOptions::Action::Run) << options.error;
    station_window::StationWindowSetup setup;
    setup.options = options.station;
    setup.stationName = "bench-1";
    setup.recentImages = std::move(recent);
    // The window asks its questions through the fixture's dialogs, so answers pushed after open()
    // still reach it.
    window = std::make_unique<station_window::StationWindow>(QStringLiteral("pyrelle-station"),
                                                             dialogs, std::move(setup));
    view().show();
    ASSERT_TRUE(waitUntil([&] { return view().isVisible(); }));
  }
  // Valid only between open() and TearDown(), as it goes through window without a check for null.
  station_window::StationView& view() { return window->view(); }

  // Finds a tile by its port's name rather than its place in the grid, and returns nullptr while
  // the port has none. The whole name must match, so asking for 1 does not find COM16.
  TileWidget* tile(int com) {
    const std::string name = "COM" + std::to_string(com);
    station_window::TileGrid* grid = view().tiles();
    for (std::size_t i = 0; i < grid->tileCount(); ++i) {
      if (grid->tile(i)->view().port == name) return grid->tile(i);
    }
    return nullptr;
  }
  // Waits until the port's tile has the look, and returns false if the limit passes first.
  bool waitForLook(int com, TileLook look, std::chrono::milliseconds limit = 20s) {
    return waitUntil(
        [&] {
          // Looked up again at each poll: right after a board is plugged in its tile may not exist
          // yet.
          TileWidget* found = tile(com);
          return found != nullptr && found->view().look == look;
        },
        limit);
  }
  QString counted(QLabel* number) { return number->text(); }

  // Every label, bar and button of the window shows all it holds: nothing cut off.
  void expectNothingClipped(QWidget* top) {
    // Laid out as the last texts ask, however busy the machine was when they came.
    for (int pass = 0; pass < 5; ++pass) QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    for (QLabel* label : top->findChildren<QLabel*>()) {
      // isVisibleTo() asks whether the label would show if top were shown, so labels hidden on
      // purpose are left out. An empty label has nothing to cut off.
      if (!label->isVisibleTo(top) || label->text().isEmpty()) continue;
      // A wrapping label has no single right size: the height it needs depends on the width it was
      // given. The other labels are held to their minimum size hint in both directions.
      if (label->wordWrap()) {
        EXPECT_GE(label->height(), label->heightForWidth(label->width()))
            << shown(label).toStdString();
      } else {
        EXPECT_GE(label->width(), label->minimumSizeHint().width()) << shown(label).toStdString();
        EXPECT_GE(label->height(), label->minimumSizeHint().height()) << shown(label).toStdString();
      }
    }
    for (QWidget* widget : top->findChildren<QWidget*>()) {
      if (!widget->isVisibleTo(top)) continue;
      // The cast gives nullptr for other kinds of widget, so containers, tables and scroll areas
      // are not measured; they may well be smaller than what they hold.
      if (qobject_cast<QAbstractButton*>(widget) || qobject_cast<QProgressBar*>(widget)) {
        EXPECT_GE(widget->width(), widget->minimumSizeHint().width())
            << widget->metaObject()->className();
        EXPECT_GE(widget->height(), widget->minimumSizeHint().height())
            << widget->metaObject()->className();
      }
    }
  }

  // Members are destroyed in reverse order, so the bench, declared first, outlives the dialogs and
  // the window that work on it.
  PortBench bench;
  // Holds the queued answers and records what was asked. With no answer queued a Yes/No box gets
  // No, which the closing test relies on.
  ScriptedStationDialogs dialogs;
  // Empty until open() has run, so that a test can first write images and plug in boards.
  std::unique_ptr<station_window::StationWindow> window;
};

TEST_F(StationViewTest, ABoardPluggedInIsUploadedAndItsTileTurnsGreen) {
  open({bench.writeImage("app.s19")});
  EXPECT_FALSE(view().showsPicker());
  EXPECT_EQ(view().header()->value("Target HW ID:"), "0x00000003 (Digital TX)");
  EXPECT_EQ(view().header()->value("S-Rec Count:"), "5");
  EXPECT_EQ(view().windowTitle(), "app.s19 - Pyrelle Station");
  // Plugged in after the window is up, so the window has to notice the new port by itself.
  sim::DeviceSimulator& board = bench.plug(1);
  ASSERT_TRUE(waitForLook(1, TileLook::Passed));

  TileWidget* com1 = tile(1);
  EXPECT_EQ(shown(com1->stateLabel()), "Success");
  // Only the fixed part is compared: "records 5/5 in " is 15 characters long, and the seconds
  // after it differ from run to run.
  EXPECT_EQ(shown(com1->detailLabel()).left(15), "records 5/5 in ");
  EXPECT_EQ(com1->stateLabel()->palette().color(QPalette::WindowText),
            station_window::lookColours(TileLook::Passed).accent);
  EXPECT_FALSE(com1->progressBar()->isVisible());
  EXPECT_TRUE(com1->rearmButton()->isVisible());
  EXPECT_EQ(com1->accessibleName(), "COM1: Success");
  // The device counts its upload once its report is out, which may be after the station is done.
  EXPECT_TRUE(board.waitForUploads(1, 5s));
  // The wait above is met by one upload or more; this makes sure the board, still plugged in, was
  // not flashed a second time by now.
  EXPECT_EQ(board.uploads().size(), 1U);
  EXPECT_EQ(board.records().size(), static_cast<std::size_t>(kBenchRecords));
  EXPECT_EQ(counted(view().countsBar()->passedLabel()), "1");
  EXPECT_EQ(counted(view().countsBar()->totalLabel()), "1");
  // The row may come a little after the tile has turned green, so it is waited for before its
  // cells are read; item() gives null for a row that is not there.
  ASSERT_TRUE(waitUntil([&] { return view().history()->table()->rowCount() == 1; }));
  EXPECT_EQ(view().history()->table()->item(0, 1)->text(), "COM1");
  EXPECT_EQ(view().history()->table()->item(0, 2)->text(), "success");

  // A click opens its log: what the command line prints for the board.
  QTest::mouseClick(com1, Qt::LeftButton);
  // Dialogs are found by the index of their tile; the pointer is checked before use because a
  // click that opened nothing would leave none.
  station_window::TileLogDialog* log = view().logDialog(com1->index());
  ASSERT_NE(log, nullptr);
  EXPECT_TRUE(log->isVisible());
  const std::string text = log->textView()->toPlainText().toStdString();
  EXPECT_EQ(text, window->dlg().tileLog(com1->index()));
  // rfind() with position 0 can match only at the very start, so this is a "starts with" check.
  // The same form is used in the tests below.
  EXPECT_EQ(text.rfind("COM1: Opening: ", 0), 0U) << text;
  EXPECT_NE(text.find("COM1: Result: Success!\n"), std::string::npos) << text;
  EXPECT_NE(text.find("  COM1  -  success  s00000005  5/5  "), std::string::npos) << text;
}

TEST_F(StationViewTest, ADeviceErrorTurnsItsTileRedWithTheDevicesSentence) {
  open({bench.writeImage("app.s19")});
  bench.plug(2, PortBench::wrongHardware());
  ASSERT_TRUE(waitForLook(2, TileLook::Failed));
  TileWidget* com2 = tile(2);
  EXPECT_EQ(shown(com2->stateLabel()), "Failed");
  EXPECT_EQ(shown(com2->detailLabel()),
            "device-error: This file is not intended for this hardware.");
  EXPECT_EQ(com2->stateLabel()->palette().color(QPalette::WindowText),
            station_window::lookColours(TileLook::Failed).accent);
  EXPECT_EQ(counted(view().countsBar()->failedLabel()), "1");
  EXPECT_EQ(counted(view().countsBar()->passedLabel()), "0");
  // The device's words reach the status bar as the command line says them.
  EXPECT_EQ(view().statusBar()->currentMessage(),
            "COM2: the device reported an error at record 3 of 5: This file is not intended for "
            "this hardware. (e001005)");
}

TEST_F(StationViewTest, APortRemovedMidUploadEndsItsBoardAndTheTileSaysSo) {
  open({bench.writeImage("app.s19")});
  sim::DeviceSimulator& board = bench.plug(1, PortBench::pausing(2000ms));
  ASSERT_TRUE(waitForLook(1, TileLook::Uploading));
  // The device must have three of its five records before the port goes. The "3/5" expected in the
  // log at the end rests on this.
  ASSERT_TRUE(board.waitForRecords(3, 10s));
  // Records go out before the pause: the bar shows at least the first of them.
  ASSERT_TRUE(waitUntil([&] { return tile(1)->progressBar()->value() >= 1; }));
  EXPECT_TRUE(tile(1)->progressBar()->isVisible());
  EXPECT_EQ(tile(1)->progressBar()->maximum(), kBenchRecords);

  // Taking the port's entry out of the watched folder is how the bench unplugs a board.
  std::filesystem::remove(bench.ports() / "COM1");
  ASSERT_TRUE(waitForLook(1, TileLook::Absent, 5s));
  TileWidget* com1 = tile(1);
  EXPECT_EQ(shown(com1->stateLabel()), "Not connected");
  // The look now tells of the empty port, so the result of the interrupted board is found in the
  // line about the last board instead.
  EXPECT_EQ(com1->view().lastBoard.rfind("Last board: no-answer at ", 0), 0U)
      << com1->view().lastBoard;
  EXPECT_FALSE(com1->progressBar()->isVisible());
  EXPECT_EQ(counted(view().countsBar()->failedLabel()), "1");
  const std::string& log = window->dlg().tileLog(com1->index());
  EXPECT_NE(log.find("  COM1  -  no-answer  -  3/5  "), std::string::npos) << log;
}

TEST_F(StationViewTest, ATileIsReArmedByItsButtonOrByRAndAllOfThemByCtrlR) {
  open({bench.writeImage("app.s19")});
  sim::DeviceSimulator& one = bench.plug(1);
  sim::DeviceSimulator& two = bench.plug(2);
  // The count of boards passed grows once the station is done with a board: a tile may still
  // show the board before while the station is busy with the next.
  const auto passedReach = [&](const char* count) {
    return waitUntil([&] { return counted(view().countsBar()->passedLabel()) == count; });
  };
  ASSERT_TRUE(passedReach("2"));
  // Leaves time for an unwanted second flash to show itself; checked at once, the count of 1 could
  // hold merely because it was too early.
  QTest::qWait(200);
  ASSERT_EQ(one.uploads().size(), 1U);

  // Counts add up from here: two boards passed on being plugged in, so this one makes three.
  tile(1)->rearmButton()->click();
  ASSERT_TRUE(passedReach("3"));
  EXPECT_TRUE(one.waitForUploads(2, 5s));
  EXPECT_EQ(one.uploads().size(), 2U);
  EXPECT_TRUE(waitForLook(1, TileLook::Passed));

  tile(1)->setFocus();
  QTest::keyClick(tile(1), Qt::Key_R);
  ASSERT_TRUE(passedReach("4"));
  EXPECT_TRUE(one.waitForUploads(3, 5s));
  EXPECT_EQ(one.uploads().size(), 3U);
  // The key went to COM1's tile alone, so COM2 still has only its first upload.
  EXPECT_EQ(two.uploads().size(), 1U);

  QTest::keyClick(&view(), Qt::Key_R, Qt::ControlModifier);
  // Both boards run again, which takes the count from 4 to 6: four uploads for COM1 (plugged in,
  // button, R, Ctrl+R) and two for COM2.
  ASSERT_TRUE(passedReach("6")) << view().statusBar()->currentMessage().toStdString();
  EXPECT_EQ(counted(view().countsBar()->totalLabel()), "6");
  EXPECT_TRUE(one.waitForUploads(4, 5s));
  EXPECT_EQ(one.uploads().size(), 4U);
  EXPECT_TRUE(two.waitForUploads(2, 5s));
  EXPECT_EQ(two.uploads().size(), 2U);
  EXPECT_TRUE(waitForLook(1, TileLook::Passed));
  EXPECT_TRUE(waitForLook(2, TileLook::Passed));
}

TEST_F(StationViewTest, ClosingAsksWhileABoardIsBeingFlashed) {
  open({bench.writeImage("app.s19")});
  // The pause keeps the upload going long enough for the close below to fall in the middle of it.
  sim::DeviceSimulator& board = bench.plug(1, PortBench::pausing(1500ms));
  ASSERT_TRUE(waitForLook(1, TileLook::Uploading));

  view().close();  // answered No
  ASSERT_EQ(dialogs.boxes.size(), 1U);
  EXPECT_EQ(dialogs.boxes[0].caption, "pyrelle-station");
  EXPECT_EQ(dialogs.boxes[0].box.buttons, BoxButtons::YesNo);
  EXPECT_EQ(dialogs.boxes[0].box.defaultButton, BoxAnswer::No);
  EXPECT_EQ(dialogs.boxes[0].box.text.rfind("1 board is being flashed. If you exit now", 0), 0U);
  EXPECT_TRUE(view().isVisible());
  // After the No the upload must run on to its end untouched, and the device's own record of it is
  // checked too.
  ASSERT_TRUE(waitForLook(1, TileLook::Passed));
  EXPECT_EQ(board.uploads().at(0).outcome, sim::UploadOutcome::Success);

  view().close();  // nothing being flashed: closes without a word
  EXPECT_EQ(dialogs.boxes.size(), 1U);
  EXPECT_FALSE(view().isVisible());
}

TEST_F(StationViewTest, ClosingWithYesWhileABoardIsBeingFlashedCloses) {
  open({bench.writeImage("app.s19")});
  bench.plug(1, PortBench::pausing(3000ms));
  ASSERT_TRUE(waitForLook(1, TileLook::Uploading));
  // Queued before close(), because the box is asked and answered inside that call.
  dialogs.boxAnswers.push_back(BoxAnswer::Yes);
  view().close();
  EXPECT_EQ(dialogs.boxes.size(), 1U);
  EXPECT_FALSE(view().isVisible());
}

TEST_F(StationViewTest, SixteenBoardsAtOnceEachGetATileThatTurnsGreen) {
  open({bench.writeImage("app.s19")});
  std::vector<sim::DeviceSimulator*> boards;
  // Keeps pointers to the bench's simulators, so plug() must leave earlier ones where they are
  // while more are added.
  for (int com = 1; com <= 16; ++com) boards.push_back(&bench.plug(com));
  ASSERT_TRUE(waitUntil(
      [&] {
        // Exactly 16 is asked for, so a port shown twice fails the wait as surely as one that is
        // missing.
        if (view().tiles()->tileCount() != 16) return false;
        for (int com = 1; com <= 16; ++com) {
          if (tile(com) == nullptr || tile(com)->view().look != TileLook::Passed) return false;
        }
        return true;
      },
      60s));
  for (sim::DeviceSimulator* board : boards) EXPECT_EQ(board->uploads().size(), 1U);
  EXPECT_EQ(counted(view().countsBar()->passedLabel()), "16");
  ASSERT_TRUE(waitUntil([&] { return view().history()->table()->rowCount() == 16; }));
  EXPECT_EQ(view().history()->filterBox()->count(), 17) << "all ports, and each of the 16";

  // A grid that fits the window: several columns, tiles side by side without overlapping.
  station_window::TileGrid* grid = view().tiles();
  EXPECT_GE(grid->columns(), 2);
  for (std::size_t i = 0; i < 16; ++i) {
    // Starting at i + 1 compares each pair once, 120 pairs for 16 tiles, and never a tile with
    // itself.
    for (std::size_t k = i + 1; k < 16; ++k) {
      EXPECT_FALSE(grid->tile(i)->geometry().intersects(grid->tile(k)->geometry())) << i << " " << k;
    }
    EXPECT_LE(grid->tile(i)->geometry().right(), grid->width()) << i;
  }
  EXPECT_LE(grid->width(), grid->parentWidget()->width()) << "no tile beyond the window's edge";
  expectNothingClipped(&view());
}

TEST_F(StationViewTest, TextsFromFilesPortsAndDevicesAreShownAsTheyAreNeverAsMarkup) {
  const std::string markup = "<b>x<i>&amp;";  // no slash: it names one file
  const std::string image = bench.writeImage(markup + ".s19");
  // Plugged in before the window opens, since the link made below needs the board's device path.
  sim::DeviceSimulator& board = bench.plug(1);
  const std::filesystem::path port = bench.dir() / ("tty" + markup);
  // The port takes its name from this link, which brings the markup characters into the port's
  // texts as well as into the file's name.
  std::filesystem::create_symlink(board.devicePath(), port);
  // Naming --port keeps open() from adding COM*. Otherwise the same board could also be found as
  // COM1, and the tile count of 1 would not hold.
  open({"--port", port.string(), image});
  ASSERT_TRUE(waitUntil([&] {
    return view().tiles()->tileCount() == 1 &&
           view().tiles()->tile(0)->view().look == TileLook::Passed;
  }));
  // This local hides the fixture's tile(), which could not find the port anyway, as it looks for
  // names of the form COMn.
  TileWidget* tile = view().tiles()->tile(0);
  EXPECT_EQ(shown(tile->portLabel()).toStdString(), port.string());
  ASSERT_TRUE(waitUntil([&] { return view().history()->table()->rowCount() == 1; }));
  EXPECT_EQ(view().history()->table()->item(0, 1)->text().toStdString(), port.string());
  bool fileShown = false;
  // Goes through all labels instead of one known widget, so no label showing such a text escapes
  // the format check.
  for (QLabel* label : view().findChildren<QLabel*>()) {
    const QString text = shown(label);
    if (text == QString::fromStdString(markup + ".s19")) fileShown = true;
    // A label that would read these texts as markup draws them otherwise.
    if (text.contains(QLatin1Char('<'))) {
      EXPECT_EQ(label->textFormat(), Qt::PlainText) << text.toStdString();
    }
  }
  EXPECT_TRUE(fileShown) << "the image's name, as it is";
}

TEST_F(StationViewTest, NothingIsClippedAtThisScale) {
  // The image's own target is 3, as the header shows in the first test, so the expected target
  // agrees with it and the boards are flashed.
  open({bench.writeImage("app.s19"), "--expect-target", "3"});
  bench.plug(1);
  bench.plug(2, PortBench::wrongHardware());
  // Puts three looks in the window at once. The pause must outlast the waits for the other two
  // boards, or COM3 would be done before its Uploading look is asked for.
  bench.plug(3, PortBench::pausing(3000ms));
  ASSERT_TRUE(waitForLook(1, TileLook::Passed));
  ASSERT_TRUE(waitForLook(2, TileLook::Failed));
  ASSERT_TRUE(waitForLook(3, TileLook::Uploading));
  QTest::qWait(100);
  // The scale comes from the environment the test is started in. When 2 is asked for, this makes
  // sure Qt really took it, so that the checks below are made at that scale.
  if (qEnvironmentVariable("QT_SCALE_FACTOR") == "2") {
    EXPECT_EQ(view().devicePixelRatioF(), 2.0);
  }
  expectNothingClipped(&view());
  view().openLog(tile(2)->index());
  expectNothingClipped(view().logDialog(tile(2)->index()));
}

TEST_F(StationViewTest, TheWholeWindowWorksFromTheKeyboard) {
  const std::string image = bench.writeImage("app.s19");
  // No image is given, so the window starts with the picker; the port pattern is still added,
  // because args names none.
  open({}, {image});
  ASSERT_TRUE(view().showsPicker());
  // focusWidget() of a window tells which child has its focus even when the window is not the
  // active one, so the checks do not hang on activation.
  EXPECT_EQ(view().focusWidget(), view().picker()->recentList());
  // Enter on the recent image flashes it.
  QTest::keyClick(view().picker()->recentList(), Qt::Key_Return);
  ASSERT_FALSE(view().showsPicker());
  // COM1's tile is taken to be tile 0 further down: R pressed there must raise this board's
  // uploads.
  sim::DeviceSimulator& one = bench.plug(1);
  bench.plug(2);
  ASSERT_TRUE(waitForLook(1, TileLook::Passed));
  ASSERT_TRUE(waitForLook(2, TileLook::Passed));

  // Tab from the image's button reaches the first tile; the arrows move between tiles.
  view().header()->chooseButton()->setFocus();
  // Keys go to whichever widget has the focus, so each step starts from where the last one really
  // led.
  QTest::keyClick(view().focusWidget(), Qt::Key_Tab);
  ASSERT_EQ(view().focusWidget(), view().tiles()->tile(0));
  QTest::keyClick(view().focusWidget(), Qt::Key_Right);
  ASSERT_EQ(view().focusWidget(), view().tiles()->tile(1));
  QTest::keyClick(view().focusWidget(), Qt::Key_Left);
  ASSERT_EQ(view().focusWidget(), view().tiles()->tile(0));

  // Enter opens the tile's log, Esc closes it.
  QTest::keyClick(view().focusWidget(), Qt::Key_Return);
  station_window::TileLogDialog* log = view().logDialog(0);
  ASSERT_NE(log, nullptr);
  ASSERT_TRUE(waitUntil([&] { return log->isActiveWindow() || log->isVisible(); }));
  // A QPointer turns null when its object is deleted. The wait below therefore asks that Esc
  // deletes the dialog, not just hides it, and log must not be used after it.
  QPointer<station_window::TileLogDialog> closing(log);
  QTest::keyClick(log, Qt::Key_Escape);
  ASSERT_TRUE(waitUntil([&] { return closing.isNull(); }));
  view().activateWindow();
  view().tiles()->tile(0)->setFocus();

  // R re-arms the tile with the focus.
  QTest::keyClick(view().tiles()->tile(0), Qt::Key_R);
  // COM1's second upload. With COM2's one it makes the three history rows waited for below, and
  // four records in the CSV with the heading.
  ASSERT_TRUE(waitUntil([&] { return one.uploads().size() == 2; }));

  // Tab goes on to the results: the port filter, then the list, then the export.
  QWidget* focus = view().tiles()->tile(1);
  focus->setFocus();
  QTest::keyClick(focus, Qt::Key_Tab);
  ASSERT_EQ(view().focusWidget(), view().history()->filterBox());

  // Ctrl+E exports the results as CSV.
  ASSERT_TRUE(waitUntil([&] { return view().history()->table()->rowCount() == 3; }));
  const std::string csv = (bench.dir() / "out.csv").string();
  dialogs.fileAnswers.push_back(QString::fromStdString(csv));
  QTest::keyClick(&view(), Qt::Key_E, Qt::ControlModifier);
  ASSERT_EQ(dialogs.savePrompts.size(), 1U);
  ASSERT_TRUE(waitUntil([&] { return std::filesystem::exists(csv); }));
  // The file may exist before its rows are in it, so the message that it is written is waited for
  // before reading.
  ASSERT_TRUE(waitUntil([&] { return view().statusBar()->currentMessage().startsWith("Results written"); }));
  const std::vector<std::string> records = csvRecords(csv);
  ASSERT_FALSE(records.empty());
  EXPECT_NE(records[0].find("port"), std::string::npos) << records[0];
  EXPECT_NE(records[0].find("result"), std::string::npos) << records[0];
  EXPECT_EQ(records.size(), 4U) << "the heading and the three boards' rows";

  // Ctrl+O asks for another image; Ctrl+Q closes.
  dialogs.fileAnswers.push_back(std::nullopt);
  // The queued answer holds no path, like a file dialog that is cancelled, so only the asking is
  // checked.
  QTest::keyClick(&view(), Qt::Key_O, Qt::ControlModifier);
  EXPECT_EQ(dialogs.openPrompts, 1);
  QTest::keyClick(&view(), Qt::Key_Q, Qt::ControlModifier);
  EXPECT_FALSE(view().isVisible());
  // All three uploads had ended before Ctrl+Q, as their history rows show, so closing had nothing
  // to ask about.
  EXPECT_TRUE(dialogs.boxes.empty());
}

}  // namespace
}  // namespace pyrelle::test
