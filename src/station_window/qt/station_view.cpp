/*
 * Builds the station window's widgets and carries events between them and the bound StationDlg.
 * Clicks, menu items and close requests go out through dlg_, which is checked for null before each
 * use; the behaviour answers through the station services, which fill the widgets, open dialogs or
 * queue work on the window's thread. The first show with a behaviour bound initialises it. Closing
 * is a dialogue between closeEvent and closeWindow, held together by closing_ and inCloseEvent_.
 */
#include "station_window/qt/station_view.h"

#include <QAction>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QMenu>
#include <QMenuBar>
#include <QMetaObject>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSplitter>
#include <QStackedWidget>
#include <QStatusBar>
#include <QTableWidget>
#include <QComboBox>
#include <QTimer>
#include <QVBoxLayout>
#include <utility>

#include "station_window/qt/counts_bar.h"
#include "station_window/qt/history_panel.h"
#include "station_window/qt/image_header_panel.h"
#include "station_window/qt/image_picker.h"
#include "station_window/qt/station_dialogs.h"
#include "station_window/qt/tile_grid.h"
#include "station_window/qt/tile_log_dialog.h"
#include "station_window/qt/tile_widget.h"
#include "station_window/station_dlg.h"
#include "version/version_banner.h"
#include "window/qt/qt_text.h"

namespace pyrelle::station_window {
namespace {

constexpr const char* kWindowTitle = "Pyrelle Station";

// The Keys item of the Help menu shows this text as it stands, with a tab between a key and its
// meaning. It is not derived from the shortcuts set in buildMenus, so a change there has to be
// repeated here.
constexpr const char* kKeys =
    "Ctrl+O\tchoose the image\n"
    "Tab\tmove between the parts of the window\n"
    "Arrow keys\tmove between the tiles\n"
    "Enter, Space\topen the tile's log (Esc closes it)\n"
    "R\tre-arm the tile: flash the board on it again\n"
    "Ctrl+R\tre-arm every tile waiting for unplug or re-arm\n"
    "Alt+P\tthe results' port filter\n"
    "Ctrl+E\texport the results as CSV\n"
    "Ctrl+Q\tclose (asking first while boards are being flashed)";

// "*.*" stands for every file, as in the classic file dialog; to Qt it means names with a dot.
QString qtPattern(const QString& pattern) {
  return pattern == QLatin1String("*.*") ? QStringLiteral("*") : pattern;
}

// Splits each filter's pattern at the semicolons: "*.bin;*.*" becomes the two patterns "*.bin" and
// "*". Empty parts, as after a trailing semicolon, are dropped.
QList<NameFilter> nameFilters(const std::vector<FileFilter>& filters) {
  QList<NameFilter> qtFilters;
  for (const FileFilter& filter : filters) {
    QStringList patterns;
    for (const QString& pattern :
         toQString(filter.pattern).split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
      patterns << qtPattern(pattern);
    }
    qtFilters.push_back({toQString(filter.text), patterns});
  }
  return qtFilters;
}

}  // namespace

StationView::StationView(QString appName, IStationDialogs& dialogs, QWidget* parent)
    : QMainWindow(parent), appName_(std::move(appName)), dialogs_(dialogs) {
  setWindowTitle(QString::fromLatin1(kWindowTitle));
  pages_ = new QStackedWidget(this);
  picker_ = new ImagePicker(pages_);
  // This creates header_, history_, tiles_ and rearmAll_, so it has to come before the connections
  // below.
  stationPage_ = buildStationPage();
  // A stacked widget shows the page added first, so the window starts on the picker until
  // showImage is given a header.
  pages_->addWidget(picker_);
  pages_->addWidget(stationPage_);
  setCentralWidget(pages_);
  buildMenus();
  statusBar()->setSizeGripEnabled(true);

  // The handlers read dlg_ when they run instead of capturing its value: it is null until bind,
  // and null again while StationWindow is being destroyed.
  connect(picker_, &ImagePicker::browseRequested, this, [this] {
    if (dlg_ != nullptr) dlg_->onChooseImage();
  });
  connect(picker_, &ImagePicker::imageChosen, this, [this](const std::string& path) {
    if (dlg_ != nullptr) dlg_->onUseImage(path);
  });
  connect(header_, &ImageHeaderPanel::chooseRequested, this, [this] {
    if (dlg_ != nullptr) dlg_->onChooseImage();
  });
  connect(history_, &HistoryPanel::filterChosen, this, [this](const std::string& port) {
    if (dlg_ != nullptr) dlg_->onFilter(port);
  });
  connect(history_, &HistoryPanel::exportRequested, this, [this] {
    if (dlg_ != nullptr) dlg_->onExportCsv();
  });
  connect(rearmAll_, &QPushButton::clicked, this, [this] {
    if (dlg_ != nullptr) dlg_->onRearmAll();
  });
  // The grid starts without tiles, so connecting here, before the first setTileCount, wires every
  // tile it will ever add.
  connect(tiles_, &TileGrid::tileAdded, this, &StationView::wireTile);

  // A size for the first start; later ones restore the last (see the start-up).
  const int line = fontMetrics().height();
  resize(line * 86, line * 56);
}

StationView::~StationView() = default;

QWidget* StationView::buildStationPage() {
  auto* page = new QWidget(pages_);
  header_ = new ImageHeaderPanel(page);
  counts_ = new CountsBar(page);

  // The grid, the scroll area and the history panel are made without a parent; setWidget and
  // addWidget give them one, and with it an owner.
  tiles_ = new TileGrid;
  tileArea_ = new QScrollArea;
  tileArea_->setWidget(tiles_);
  // The grid is kept as wide as the viewport, so resizing the window reaches its resizeEvent,
  // which picks the number of columns. Tiles wrap to fit, which is why the horizontal scroll bar
  // can stay off.
  tileArea_->setWidgetResizable(true);
  tileArea_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  tileArea_->setFocusPolicy(Qt::NoFocus);
  tileArea_->setFrameShape(QFrame::NoFrame);

  history_ = new HistoryPanel;
  splitter_ = new QSplitter(Qt::Horizontal, page);
  splitter_->addWidget(tileArea_);
  splitter_->addWidget(history_);
  // When the window is resized, the tiles take three parts of the change and the history one.
  splitter_->setStretchFactor(0, 3);
  splitter_->setStretchFactor(1, 1);
  // Neither side can be dragged shut, so the minimum widths below hold.
  splitter_->setChildrenCollapsible(false);
  // At least one whole tile beside its scroll bar; the tiles take most of the width at first.
  const int line = fontMetrics().height();
  // The TileWidget here is a temporary, made only to read its minimum width and destroyed at the
  // end of the statement.
  tileArea_->setMinimumWidth(TileWidget(0).minimumWidth() +
                             tileArea_->verticalScrollBar()->sizeHint().width() + line);
  history_->setMinimumWidth(line * 16);
  // The sizes act as a proportion, 55 to 24, or about 70 per cent for the tiles.
  splitter_->setSizes({line * 55, line * 24});

  rearmAll_ = new QPushButton(tr("Re-arm &all"), page);
  rearmAll_->setToolTip(tr("Flash again every board waiting for unplug or re-arm (Ctrl+R)"));
  auto* bottom = new QHBoxLayout;
  bottom->addStretch(1);
  bottom->addWidget(rearmAll_);

  auto* column = new QVBoxLayout(page);
  column->addWidget(header_);
  column->addWidget(counts_);
  column->addWidget(splitter_, 1);
  column->addLayout(bottom);
  return page;
}

void StationView::buildMenus() {
  QMenu* file = menuBar()->addMenu(tr("&File"));
  QAction* choose = file->addAction(tr("&Choose image..."), this, [this] {
    if (dlg_ != nullptr) dlg_->onChooseImage();
  });
  choose->setShortcut(QKeySequence::Open);
  exportAction_ = file->addAction(tr("E&xport results as CSV..."), this, [this] {
    if (dlg_ != nullptr) dlg_->onExportCsv();
  });
  exportAction_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_E));
  file->addSeparator();
  QAction* quit = file->addAction(tr("&Quit"), this, &QWidget::close);
  quit->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));

  QMenu* station = menuBar()->addMenu(tr("&Station"));
  // Acts on the tile with the focus, or on the first tile when none has it; currentTile gives null
  // only when the grid is empty.
  station->addAction(tr("Open the tile's &log"), this, [this] {
    if (TileWidget* tile = tiles_->currentTile()) openLog(tile->index());
  });
  station->addAction(tr("&Re-arm the tile"), this, [this] {
    if (TileWidget* tile = tiles_->currentTile(); tile != nullptr && dlg_ != nullptr) {
      dlg_->onRearm(tile->index());
    }
  });
  rearmAllAction_ = station->addAction(tr("Re-arm &all"), this, [this] {
    if (dlg_ != nullptr) dlg_->onRearmAll();
  });
  rearmAllAction_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_R));

  QMenu* help = menuBar()->addMenu(tr("&Help"));
  help->addAction(tr("&Keys"), this, [this] {
    MessageBoxParams box;
    box.text = kKeys;
    messageBox(box);
  });
  help->addAction(tr("&About Pyrelle Station"), this, [this] {
    MessageBoxParams box;
    box.text = versionBanner() + "\nThe station window: each board flashed as it is plugged in.";
    messageBox(box);
  });
}

void StationView::bind(StationDlg* dlg) { dlg_ = dlg; }

bool StationView::showsPicker() const { return pages_->currentWidget() == picker_; }

void StationView::wireTile(TileWidget* tile) {
  connect(tile, &TileWidget::openLogRequested, this, &StationView::openLog);
  connect(tile, &TileWidget::rearmRequested, this, [this](std::size_t index) {
    if (dlg_ != nullptr) dlg_->onRearm(index);
  });
}

// Links the parts pair by pair from the top of the window down. With two tiles the order is choose
// button, tile 0, tile 1, filter, table, export, re-arm all. The pairs have to be set from first
// to last, because setTabOrder moves its second widget to just behind its first.
void StationView::orderTabs() {
  QWidget* previous = header_->chooseButton();
  for (std::size_t i = 0; i < tiles_->tileCount(); ++i) {
    setTabOrder(previous, tiles_->tile(i));
    previous = tiles_->tile(i);
  }
  for (QWidget* next : std::initializer_list<QWidget*>{
           history_->filterBox(), history_->table(), history_->exportButton(), rearmAll_}) {
    setTabOrder(previous, next);
    previous = next;
  }
}

// Null both for a log that was never opened and for an entry whose dialog has since been deleted,
// which the QPointer notices.
TileLogDialog* StationView::logDialog(std::size_t index) const {
  const auto found = logs_.find(index);
  return found == logs_.end() ? nullptr : found->second.data();
}

void StationView::openLog(std::size_t index) {
  // The bound is the behaviour's own tile count, since the port and the text are read from there.
  if (dlg_ == nullptr || index >= dlg_->tileCount()) return;
  TileLogDialog* dialog = logDialog(index);
  if (dialog == nullptr) {
    const TileView tile = dlg_->tileView(index);
    dialog = new TileLogDialog(toQString(tile.port) + tr(": log"), this);
    // The window owns the dialog as its parent; the map only watches it, so a second request finds
    // the same dialog again.
    logs_[index] = dialog;
  }
  dialog->setLogText(dlg_->tileLog(index));
  dialog->show();
  dialog->raise();
  dialog->activateWindow();
}

// The action never runs inside this call, even when called on the window's own thread: it waits
// for the event loop.
void StationView::post(std::function<void()> action) {
  // Queued events to one receiver are delivered in the order they were posted; those still
  // queued when this window is destroyed are dropped with it.
  QMetaObject::invokeMethod(this, std::move(action), Qt::QueuedConnection);
}

void StationView::postAfter(std::chrono::milliseconds delay, std::function<void()> action) {
  // A timer owned by this window: it never fires after the window is gone.
  QTimer::singleShot(delay, this, std::move(action));
}

void StationView::showImage(const ImageHeader* header,
                            const std::vector<std::string>& recentImages) {
  // Done with or without an image, so the list is up to date whenever the picker comes back.
  picker_->setRecentImages(recentImages);
  if (header == nullptr) {
    pages_->setCurrentWidget(picker_);
    setWindowTitle(QString::fromLatin1(kWindowTitle));
    exportAction_->setEnabled(false);
    rearmAllAction_->setEnabled(false);
    return;
  }
  header_->setHeader(*header);
  // Read before the page is switched, since afterwards it would always be false. The focus moves
  // only when the station page replaces the picker; a new image on the same page leaves it where
  // the operator had it.
  const bool first = pages_->currentWidget() != stationPage_;
  pages_->setCurrentWidget(stationPage_);
  setWindowTitle(toQString(header->fileName) + QStringLiteral(" - ") +
                 QString::fromLatin1(kWindowTitle));
  exportAction_->setEnabled(true);
  rearmAllAction_->setEnabled(true);
  if (first) header_->chooseButton()->setFocus();
}

void StationView::setTileCount(std::size_t count) {
  // Logs of tiles that go close with them.
  for (auto it = logs_.begin(); it != logs_.end();) {
    // Going from four tiles to two closes the logs of tiles 2 and 3. The dialog is closed before
    // its entry is erased, as the entry is the way to reach it.
    if (it->first >= count) {
      if (it->second) it->second->close();
      it = logs_.erase(it);
    } else {
      ++it;
    }
  }
  tiles_->setTileCount(count);
  // New tiles have to be linked into the Tab order between the choose button and the history, so
  // this runs after the grid has made them.
  orderTabs();
}

void StationView::showTile(std::size_t index, const TileView& tile) {
  // An update for a tile the grid does not have is dropped.
  if (index < tiles_->tileCount()) tiles_->tile(index)->setView(tile);
}

void StationView::tileLogChanged(std::size_t index) {
  // The text is fetched only for a tile that has a log dialog; openLog reads it afresh for the
  // others.
  if (TileLogDialog* dialog = logDialog(index); dialog != nullptr && dlg_ != nullptr) {
    dialog->setLogText(dlg_->tileLog(index));
  }
}

void StationView::showCounts(const CountsView& counts) { counts_->setCounts(counts); }

void StationView::showHistory(const HistoryView& history) { history_->setHistory(history); }

void StationView::showMessage(const std::string& text) {
  statusBar()->showMessage(toQString(text));
}

BoxAnswer StationView::messageBox(const MessageBoxParams& box) {
  QString caption = box.caption ? toQString(*box.caption) : appName_;
  // A caption that is missing and one that is empty both end as the program's name.
  if (caption.isEmpty()) caption = appName_;
  return dialogs_.messageBox(this, caption, box);
}

std::optional<std::string> StationView::openFileDialog(const std::string& initialDir,
                                                       const std::vector<FileFilter>& filters) {
  const std::optional<QString> chosen =
      dialogs_.openFileName(this, toQString(initialDir), nameFilters(filters));
  if (!chosen) return std::nullopt;
  return toStdString(*chosen);
}

std::optional<std::string> StationView::saveFileDialog(const std::string& suggested,
                                                       const std::vector<FileFilter>& filters) {
  const std::optional<QString> chosen =
      dialogs_.saveFileName(this, toQString(suggested), nameFilters(filters));
  if (!chosen) return std::nullopt;
  return toStdString(*chosen);
}

void StationView::closeWindow() {
  // Set before close(), which runs closeEvent at once; with the flag still false, that would ask
  // the behaviour again. It is never reset, so a close once agreed stands.
  closing_ = true;
  // Asked from within closeEvent, which then lets the window close; else it closes now.
  if (!inCloseEvent_) close();
}

void StationView::showEvent(QShowEvent* event) {
  QMainWindow::showEvent(event);
  if (!initialised_ && dlg_ != nullptr) {
    // Set before the call, so that another show event during initWindow cannot start it twice. A
    // show without a behaviour leaves it false, and a later show does the work.
    initialised_ = true;
    dlg_->initWindow();
  }
}

void StationView::closeEvent(QCloseEvent* event) {
  // Either the close is already agreed or there is nobody to ask.
  if (closing_ || dlg_ == nullptr) {
    for (auto& [index, dialog] : logs_) {
      if (dialog) dialog->close();
    }
    event->accept();
    return;
  }
  // The behaviour decides, asking first while boards are being flashed.
  inCloseEvent_ = true;
  // If the behaviour agrees at once, it calls closeWindow in here, which only sets closing_. If
  // not, the event is ignored and the window stays; a later closeWindow then comes back through
  // the branch above.
  dlg_->onClose();
  inCloseEvent_ = false;
  if (!closing_) {
    event->ignore();
    return;
  }
  for (auto& [index, dialog] : logs_) {
    if (dialog) dialog->close();
  }
  event->accept();
}

}  // namespace pyrelle::station_window
