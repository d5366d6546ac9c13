#pragma once
// The tiles in a grid that fits the window: as many columns as the width holds, rows below,
// a scroll bar only when they do not fit in height.

#include <QWidget>
#include <cstddef>
#include <vector>

class QGridLayout;

namespace pyrelle::station_window {

class TileWidget;

class TileGrid final : public QWidget {
  Q_OBJECT

 public:
  explicit TileGrid(QWidget* parent = nullptr);

  // New tiles are made (and wired by the caller, through tileAdded); extra ones go.
  void setTileCount(std::size_t count);
  std::size_t tileCount() const { return tiles_.size(); }
  TileWidget* tile(std::size_t index) const { return tiles_.at(index); }
  int columns() const { return columns_; }
  // The tile with the keyboard's focus, or the first one; none without tiles.
  TileWidget* currentTile() const;

 signals:
  void tileAdded(TileWidget* tile);

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void layOut();
  int columnsFor(int width) const;
  void moveFocus(std::size_t from, int across, int down);

  QGridLayout* grid_;
  std::vector<TileWidget*> tiles_;
  int columns_ = 0;
};

}  // namespace pyrelle::station_window
