/*
 * Opens the results store when a target is given, fills the window's setup from the options and
 * the saved settings, runs the event loop and writes the settings back once it ends. The lifetimes
 * are nested: the store is made before the window and destroyed after it, since the setup carries
 * a plain pointer to it, and the signal watcher lives inside the window's scope because its
 * callback refers to the window. Store messages reach the window as queued calls.
 */
#include "station_window/qt/station_program.h"

#include <QApplication>
#include <QFileInfo>
#include <QMetaObject>
#include <QPointer>
#include <QSettings>
#include <QSplitter>
#include <QStringList>
#include <memory>

#include "app/settings_store.h"
#include "cli/exit_status.h"
#include "cli/interrupt_watcher.h"
#include "cli/terminal.h"
#include "results/results_store.h"
#include "results/station_name.h"
#include "results/store_target.h"
#include "station_window/qt/station_dialogs.h"
#include "station_window/qt/station_window.h"
#include "window/qt/qt_text.h"

namespace pyrelle::station_window {
namespace {

// Only the last suffix is cut: "pyrelle-station.exe" gives "pyrelle-station". The name also keys
// the settings, so a renamed program starts with settings of its own.
QString applicationName() {
  return QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName();
}

// The results store's messages (a server gone away, rows held, rows written): on standard
// error, and in the window's status bar while there is one. The store may speak from any of
// its threads, and after the window is gone.
class StoreMessages {
 public:
  // The returned function holds its own share of the pointer, so it stays valid after this object
  // is gone, and the QPointer turns null when the view is destroyed. A line said before showIn
  // waits in the queue and is still shown if the view is there when the event loop delivers it.
  results::Say say() {
    return [window = window_](const std::string& line) {
      cli::writeAll(cli::kStandardError, "pyrelle-station: " + line + "\n");
      // Into the window thread through the application, which outlives every window; the
      // window is looked for there, where it is created and destroyed.
      QMetaObject::invokeMethod(
          QCoreApplication::instance(),
          [window, line] {
            if (!window->isNull()) (*window)->showMessage(line);
          },
          Qt::QueuedConnection);
    };
  }
  // Window thread.
  void showIn(StationView* view) { *window_ = view; }

 private:
  std::shared_ptr<QPointer<StationView>> window_ = std::make_shared<QPointer<StationView>>();
};

}  // namespace

int runStationProgram(const StationWindowOptions& options, IStationDialogs& dialogs) {
  const QString appName = applicationName();
  const cli::UploadOptions& station = options.station;
  StoreMessages messages;
  std::unique_ptr<results::ResultsStore> store;
  // Without a target no store is opened and the setup's store pointer stays null.
  if (!station.dbTarget.empty()) {
    if (results::targetHasPassword(station.dbTarget)) {
      messages.say()(
          "the --db URI holds a password, which every user of this machine can see in the "
          "process list; keep it in ~/.pgpass or a service file instead");
    }
    results::OpenedStore opened = results::openResultsStore(
        {.target = station.dbTarget, .journalPath = station.journalPath, .say = messages.say()});
    // No window exists yet, so the box has no parent, and the saved settings are left untouched.
    if (!opened.store) {
      cli::writeAll(cli::kStandardError, "pyrelle-station: " + opened.error + "\n");
      MessageBoxParams box;
      box.text = "The results cannot be kept: " + opened.error;
      box.icon = BoxIcon::Error;
      dialogs.messageBox(nullptr, appName, box);
      return 1;
    }
    store = std::move(opened.store);
  }

  QSettings settings(QString::fromLatin1(kSettingsCompany), appName);
  StationWindowSetup setup;
  setup.options = station;
  setup.store = store.get();
  setup.storeName = results::maskedTarget(station.dbTarget);
  setup.stationName =
      station.stationName.empty() ? results::defaultStationName() : station.stationName;
  setup.lastDir = toStdString(settings.value(QString::fromLatin1(kLastDirValue)).toString());
  for (const QString& path :
       settings.value(QString::fromLatin1(kRecentImagesValue)).toStringList()) {
    setup.recentImages.push_back(toStdString(path));
  }

  int status = 0;
  {
    StationWindow window(appName, dialogs, std::move(setup));
    StationView& view = window.view();
    messages.showIn(&view);
    // On a first run the value is missing, and the empty array leaves the size set by the view's
    // constructor.
    view.restoreGeometry(settings.value(QString::fromLatin1(kGeometryValue)).toByteArray());
    view.splitter()->restoreState(
        settings.value(QString::fromLatin1(kSplitterValue)).toByteArray());
    // Showing the view also initialises the behaviour, through showEvent, so the message target
    // and the geometry are set before it.
    view.show();
    // A signal closes the window as a station stops: its boards end interrupted, recorded.
    cli::InterruptWatcher interrupts([&window](int signal) {
      // Queued to the view, so onSignal runs from the event loop and not inside the watcher's
      // callback.
      QMetaObject::invokeMethod(
          &window.view(), [&window, signal] { window.dlg().onSignal(signal); },
          Qt::QueuedConnection);
    });
    status = QApplication::exec();
    // After a signal the exit status tells which one it was, in place of the event loop's own
    // result.
    if (interrupts.signal() != 0) status = cli::kExitSignalBase + interrupts.signal();

    // The loop is over but the window still exists; after this block there is no geometry, folder
    // or image list left to read.
    settings.setValue(QString::fromLatin1(kGeometryValue), view.saveGeometry());
    settings.setValue(QString::fromLatin1(kSplitterValue), view.splitter()->saveState());
    settings.setValue(QString::fromLatin1(kLastDirValue), toQString(window.dlg().lastDir()));
    QStringList recent;
    for (const std::string& path : window.dlg().recentImages()) recent << toQString(path);
    settings.setValue(QString::fromLatin1(kRecentImagesValue), recent);
    settings.sync();
  }
  return status;
}

}  // namespace pyrelle::station_window
