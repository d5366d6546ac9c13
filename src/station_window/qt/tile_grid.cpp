/*
 * Keeps the tiles in a grid with as many equal columns as the width allows, and moves the focus
 * between them. A tile's index is its place in tiles_, and its row and column follow from that
 * index and columns_. Both a new tile count and a resize end in layOut, which does its work only
 * when the number of columns has changed; setTileCount zeroes columns_ to force it.
 */
#include "station_window/qt/tile_grid.h"

#include <QGridLayout>
#include <QResizeEvent>
#include <algorithm>

#include "station_window/qt/tile_widget.h"

namespace pyrelle::station_window {

TileGrid::TileGrid(QWidget* parent) : QWidget(parent), grid_(new QGridLayout(this)) {
  grid_->setAlignment(Qt::AlignTop);
}

void TileGrid::setTileCount(std::size_t count) {
  // Tiles are removed and added at the end only, so those that stay keep their index.
  while (tiles_.size() > count) {
    delete tiles_.back();
    tiles_.pop_back();
  }
  while (tiles_.size() < count) {
    auto* tile = new TileWidget(tiles_.size(), this);
    connect(tile, &TileWidget::moveRequested, this, &TileGrid::moveFocus);
    tiles_.push_back(tile);
    emit tileAdded(tile);
  }
  columns_ = 0;  // every tile placed again
  layOut();
}

TileWidget* TileGrid::currentTile() const {
  for (TileWidget* tile : tiles_) {
    if (tile->hasFocus()) return tile;
  }
  return tiles_.empty() ? nullptr : tiles_.front();
}

int TileGrid::columnsFor(int width) const {
  if (tiles_.empty()) return 1;
  const QMargins margins = grid_->contentsMargins();
  const int spacing = grid_->horizontalSpacing();
  const TileWidget* first = tiles_.front();
  const int tileWidth = std::max(first->minimumWidth(), first->minimumSizeHint().width());
  // The last column needs no spacing after it, so one spacing is added to the width. With 640
  // pixels, margins of 10, spacing 10 and tiles of 200: 630 / 210 gives 3 columns.
  const int fit = (width - margins.left() - margins.right() + spacing) / (tileWidth + spacing);
  return std::clamp(fit, 1, static_cast<int>(tiles_.size()));
}

void TileGrid::layOut() {
  const int columns = columnsFor(width());
  if (columns == columns_) return;
  for (int column = 0; column < std::max(columns_, 1); ++column) grid_->setColumnStretch(column, 0);
  // The old stretch row may now hold tiles, which would grow if it kept its stretch.
  for (int row = 0; row < grid_->rowCount(); ++row) grid_->setRowStretch(row, 0);
  columns_ = columns;
  for (TileWidget* tile : tiles_) grid_->removeWidget(tile);
  for (std::size_t i = 0; i < tiles_.size(); ++i) {
    const int index = static_cast<int>(i);
    grid_->addWidget(tiles_[i], index / columns, index % columns);
    tiles_[i]->show();
  }
  // Equal columns: a tile's width does not depend on what it says. The height left over goes
  // below the last row, so tiles keep their own.
  for (int column = 0; column < columns; ++column) grid_->setColumnStretch(column, 1);
  // Rounded up: 7 tiles in 3 columns fill rows 0 to 2, and row 3, which is empty, takes the
  // stretch.
  const int rows = (static_cast<int>(tiles_.size()) + columns - 1) / columns;
  grid_->setRowStretch(rows, 1);
  // Tab follows the rows, as the arrow keys do.
  for (std::size_t i = 1; i < tiles_.size(); ++i) setTabOrder(tiles_[i - 1], tiles_[i]);
}

void TileGrid::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  layOut();
}

void TileGrid::moveFocus(std::size_t from, int across, int down) {
  if (columns_ <= 0) return;
  // With 3 columns, down from tile 4 is tile 7, and right from tile 2 is tile 3, the start of the
  // next row. A target outside the grid leaves the focus alone.
  const int target = static_cast<int>(from) + across + down * columns_;
  if (target < 0 || target >= static_cast<int>(tiles_.size())) return;
  tiles_[static_cast<std::size_t>(target)]->setFocus(Qt::OtherFocusReason);
}

}  // namespace pyrelle::station_window
