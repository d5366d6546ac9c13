#pragma once
// One tile of the station window: a port's state in words, colour and icon, readable from
// across the bench. A click, Enter or Space opens its log; R re-arms it; the arrow keys move
// to the next tile. It shows a TileView and holds no behaviour of its own.

#include <QWidget>
#include <cstddef>

#include "station_window/tile.h"

class QLabel;
class QProgressBar;
class QPushButton;

namespace pyrelle::station_window {

class TileWidget final : public QWidget {
  Q_OBJECT

 public:
  explicit TileWidget(std::size_t index, QWidget* parent = nullptr);

  void setView(const TileView& view);
  const TileView& view() const { return view_; }
  std::size_t index() const { return index_; }

  // The parts, for the tests.
  QLabel* portLabel() const { return port_; }
  QLabel* stateLabel() const { return state_; }
  QLabel* detailLabel() const { return detail_; }
  QProgressBar* progressBar() const { return progress_; }
  QPushButton* rearmButton() const { return rearm_; }

 signals:
  void openLogRequested(std::size_t index);
  void rearmRequested(std::size_t index);
  // An arrow key: move the focus by this many tiles across and down.
  void moveRequested(std::size_t index, int across, int down);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;

 private:
  class Icon;

  std::size_t index_;
  TileView view_;
  Icon* icon_;
  QLabel* port_;
  QLabel* adapter_;
  QLabel* state_;
  QLabel* detail_;
  QProgressBar* progress_;
  QLabel* hint_;
  QLabel* lastBoard_;
  QPushButton* rearm_;
};

// A text with places to break a line after '/', '_', '-', ',' and ':', so that a long device
// path wraps rather than widening its tile.
QString breakableText(const std::string& text);

}  // namespace pyrelle::station_window
