#pragma once
// The Qt view of the station window: the image at the top, the big counts, the tiles in a grid
// beside the last results, and the re-arm button; or, until there is an image, the image
// picker. It offers these widgets to StationDlg as station services and hands it the window's
// events; it holds no behaviour of its own.

#include <QMainWindow>
#include <QPointer>
#include <map>
#include <memory>

#include "station_window/station_services.h"

class QAction;
class QPushButton;
class QScrollArea;
class QSplitter;
class QStackedWidget;

namespace pyrelle::station_window {

class CountsBar;
class HistoryPanel;
class IStationDialogs;
class ImageHeaderPanel;
class ImagePicker;
class StationDlg;
class TileGrid;
class TileLogDialog;
class TileWidget;

class StationView final : public QMainWindow, public IStationServices {
  Q_OBJECT

 public:
  // `appName` captions the message boxes.
  StationView(QString appName, IStationDialogs& dialogs, QWidget* parent = nullptr);
  ~StationView() override;

  // Events go to `dlg` from now on; nullptr stops them. The window is initialised
  // (StationDlg::initWindow) when it is first shown.
  void bind(StationDlg* dlg);

  // The parts, for the start-up's settings and the tests.
  ImagePicker* picker() const { return picker_; }
  ImageHeaderPanel* header() const { return header_; }
  CountsBar* countsBar() const { return counts_; }
  TileGrid* tiles() const { return tiles_; }
  HistoryPanel* history() const { return history_; }
  QPushButton* rearmAllButton() const { return rearmAll_; }
  QSplitter* splitter() const { return splitter_; }
  bool showsPicker() const;
  // The log window of tile `index`, when it is open.
  TileLogDialog* logDialog(std::size_t index) const;
  void openLog(std::size_t index);

  // IStationServices
  void post(std::function<void()> action) override;
  void postAfter(std::chrono::milliseconds delay, std::function<void()> action) override;
  void showImage(const ImageHeader* header, const std::vector<std::string>& recentImages) override;
  void setTileCount(std::size_t count) override;
  void showTile(std::size_t index, const TileView& tile) override;
  void tileLogChanged(std::size_t index) override;
  void showCounts(const CountsView& counts) override;
  void showHistory(const HistoryView& history) override;
  void showMessage(const std::string& text) override;
  BoxAnswer messageBox(const MessageBoxParams& box) override;
  std::optional<std::string> openFileDialog(const std::string& initialDir,
                                            const std::vector<FileFilter>& filters) override;
  std::optional<std::string> saveFileDialog(const std::string& suggested,
                                            const std::vector<FileFilter>& filters) override;
  void closeWindow() override;

 protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  QWidget* buildStationPage();
  void buildMenus();
  void wireTile(TileWidget* tile);
  void orderTabs();

  QString appName_;
  IStationDialogs& dialogs_;
  StationDlg* dlg_ = nullptr;
  bool initialised_ = false;
  bool closing_ = false;
  bool inCloseEvent_ = false;

  QStackedWidget* pages_;
  ImagePicker* picker_;
  QWidget* stationPage_;
  ImageHeaderPanel* header_;
  CountsBar* counts_;
  QScrollArea* tileArea_;
  TileGrid* tiles_;
  HistoryPanel* history_;
  QSplitter* splitter_;
  QPushButton* rearmAll_;
  QAction* exportAction_;
  QAction* rearmAllAction_;
  std::map<std::size_t, QPointer<TileLogDialog>> logs_;
};

}  // namespace pyrelle::station_window
