#pragma once
// How each tile state looks: its colours and its icon. Every state has a word (TileView), an
// icon and a colour, so an operator who cannot tell red from green still reads the tile.

#include <QColor>
#include <QRectF>

#include "station_window/tile.h"

class QPainter;

namespace pyrelle::station_window {

struct LookColours {
  QColor accent;      // the border, the icon, the state's word
  QColor background;  // the tile's face: a light tint of the accent, for dark text
};

LookColours lookColours(TileLook look);

// Draws the state's icon, a white sign on a disc of the accent colour, filling `box` (a
// square). Vector shapes, so it is sharp at every scale.
void paintLookIcon(QPainter& painter, const QRectF& box, TileLook look);

}  // namespace pyrelle::station_window
