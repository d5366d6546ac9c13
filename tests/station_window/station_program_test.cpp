// pyrelle-station's start-up on the offscreen platform: what it keeps between runs (the window's
// size and place, the recent images) in a settings folder of the test's own.

#include <QApplication>
#include <QListWidget>
#include <QSettings>
#include <QTimer>
#include <gtest/gtest.h>

#include <functional>

#include "port_bench.h"
#include "scripted_station_dialogs.h"
#include "station_window/qt/image_picker.h"
#include "station_window/qt/station_program.h"
#include "station_window/qt/station_view.h"
#include "station_window/station_window_options.h"

namespace pyrelle::test {
namespace {

// Runs the real start-up twice over one settings folder and checks that the second window comes
// back as the first was left. run() blocks in the program's event loop, so its actions are queued
// beforehand and find the window through openView(), which gives null while no station window is
// visible. The two runs share nothing but the stored settings and the scripted dialogs.
station_window::StationView* openView() {
  for (QWidget* widget : QApplication::topLevelWidgets()) {
    auto* view = qobject_cast<station_window::StationView*>(widget);
    if (view != nullptr && view->isVisible()) return view;
  }
  return nullptr;
}

class StationProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const QString folder = QString::fromStdString((bench.dir() / "config").string());
    // Affects only QSettings objects created afterwards, so it must come before the program
    // starts. The folder lies in this test's bench, which keeps the user's own settings out.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, folder);
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, folder);
  }

  // Runs the start-up with `args`; `whileOpen` acts on the shown window, which is then closed.
  int run(std::vector<std::string> args,
          const std::function<void(station_window::StationView&)>& whileOpen) {
    // Goes in front, so an image in args stays last: --port COM* app.s19.
    args.insert(args.begin(), {"--port", "COM*"});
    const auto options = station_window::parseStationWindowOptions(args);
    EXPECT_EQ(options.action, station_window::StationWindowOptions::Action::Run) << options.error;
    bool found = false;
    // Fires once the event loop turns, inside runStationProgram(); the captured locals are still
    // alive because run() has not returned.
    QTimer::singleShot(0, [&] {
      station_window::StationView* view = openView();
      if (view == nullptr) return;
      found = true;
      whileOpen(*view);
      // Closing the window is what lets runStationProgram() return.
      view->close();
    });
    QTimer watchdog;  // a window that was never found still ends the run
    watchdog.setSingleShot(true);
    QObject::connect(&watchdog, &QTimer::timeout, [] {
      if (station_window::StationView* view = openView()) view->close();
    });
    watchdog.start(20000);
    const int status = station_window::runStationProgram(options, dialogs);
    EXPECT_TRUE(found) << "the station window was not shown";
    return status;
  }

  PortBench bench;
  ScriptedStationDialogs dialogs;
};

TEST_F(StationProgramTest, TheWindowsSizeAndPlaceAndTheRecentImagesAreKeptBetweenRuns) {
  const std::string image = bench.writeImage("app.s19");
  const QRect placed(120, 90, 1100, 760);
  EXPECT_EQ(run({image},
                [&](station_window::StationView& view) {
                  EXPECT_FALSE(view.showsPicker());
                  // Set just before run() closes the window, so this is the geometry that gets
                  // stored.
                  view.setGeometry(placed);
                }),
            0);

  QRect reopened;
  QStringList offered;
  EXPECT_EQ(run({},
                [&](station_window::StationView& view) {
                  reopened = view.geometry();
                  // A failure leaves only this lambda; run() still closes the window and the
                  // program ends.
                  ASSERT_TRUE(view.showsPicker());
                  QListWidget* recent = view.picker()->recentList();
                  for (int row = 0; row < recent->count(); ++row) offered << recent->item(row)->text();
                }),
            0);
  EXPECT_EQ(reopened.size(), placed.size());
  EXPECT_EQ(reopened.topLeft(), placed.topLeft());
  EXPECT_EQ(offered, QStringList{QString::fromStdString(image)});
  EXPECT_TRUE(dialogs.boxes.empty());
}

}  // namespace
}  // namespace pyrelle::test
