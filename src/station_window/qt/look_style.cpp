/*
 * Gives each tile look its pair of colours and draws its icon: a white sign on a disc in the
 * look's accent colour. The signs are drawn with painter calls in a fixed 24-unit square that is
 * scaled to the box, so one set of coordinates serves every size. A new look needs a case in both
 * switches; without one it gets black on white and a bare disc.
 */
#include "station_window/qt/look_style.h"

#include <QPainter>
#include <QPainterPath>
#include <QPen>
#include <algorithm>

namespace pyrelle::station_window {

LookColours lookColours(TileLook look) {
  // Accents dark enough for their word to read on the light tint (contrast above 4.5:1).
  switch (look) {
    case TileLook::Absent: return {QColor(0x61, 0x61, 0x61), QColor(0xee, 0xee, 0xee)};
    case TileLook::Waiting: return {QColor(0x45, 0x5a, 0x64), QColor(0xf4, 0xf7, 0xf9)};
    case TileLook::Trying: return {QColor(0x9a, 0x4d, 0x00), QColor(0xff, 0xf3, 0xe0)};
    case TileLook::Uploading: return {QColor(0x0d, 0x47, 0xa1), QColor(0xe3, 0xf2, 0xfd)};
    case TileLook::Passed: return {QColor(0x1b, 0x5e, 0x20), QColor(0xe8, 0xf5, 0xe9)};
    case TileLook::Failed: return {QColor(0xb7, 0x1c, 0x1c), QColor(0xff, 0xeb, 0xee)};
  }
  // Reached only by a value with no case above; there is no default, so compilers can warn when a
  // look is left out.
  return {Qt::black, Qt::white};
}

void paintLookIcon(QPainter& painter, const QRectF& box, TileLook look) {
  // The caller's transform, pen, brush and render hints come back with restore() at the end, so
  // several icons can be drawn in a row.
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  // A 24-unit square, centred in the box.
  const qreal side = std::min(box.width(), box.height());
  // In a box 40 wide and 24 high at the origin, the side is 24 and the centre (20, 12), so the
  // square starts at (8, 0).
  painter.translate(box.center().x() - side / 2, box.center().y() - side / 2);
  painter.scale(side / 24.0, side / 24.0);
  const QColor accent = lookColours(look).accent;
  painter.setPen(Qt::NoPen);
  painter.setBrush(accent);
  painter.drawEllipse(QRectF(1, 1, 22, 22));

  // The width is in the same units as the coordinates and scales with them: at a side of 48 the
  // line is 5.2 wide.
  QPen stroke(Qt::white, 2.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
  painter.setPen(stroke);
  painter.setBrush(Qt::NoBrush);
  switch (look) {
    case TileLook::Passed: {  // a check mark
      QPainterPath check;
      check.moveTo(6.5, 12.5);
      check.lineTo(10.5, 16.5);
      check.lineTo(17.5, 8);
      painter.drawPath(check);
      break;
    }
    case TileLook::Failed:  // a cross
      painter.drawLine(QPointF(8, 8), QPointF(16, 16));
      painter.drawLine(QPointF(16, 8), QPointF(8, 16));
      break;
    case TileLook::Uploading: {  // an arrow up into a bar: an image going in
      painter.drawLine(QPointF(12, 17), QPointF(12, 8));
      QPainterPath head;
      head.moveTo(8, 11.5);
      head.lineTo(12, 7.5);
      head.lineTo(16, 11.5);
      painter.drawPath(head);
      painter.drawLine(QPointF(7.5, 5.5), QPointF(16.5, 5.5));
      break;
    }
    case TileLook::Trying:  // an exclamation mark
      painter.drawLine(QPointF(12, 6.5), QPointF(12, 13.5));
      // The dot is a filled circle, so brush and pen trade places; an outline would make it wider
      // than its radius of 1.6.
      painter.setBrush(Qt::white);
      painter.setPen(Qt::NoPen);
      painter.drawEllipse(QPointF(12, 17.5), 1.6, 1.6);
      break;
    case TileLook::Waiting: {  // an hourglass
      stroke.setWidthF(2);
      // The painter keeps its own copy of the pen, so the thinner width counts only once it is set
      // again.
      painter.setPen(stroke);
      QPainterPath glass;
      glass.moveTo(8, 6);
      glass.lineTo(16, 6);
      // This diagonal and the one that closes the path cross at (12, 12), which makes the two
      // triangles of the glass.
      glass.lineTo(8, 18);
      glass.lineTo(16, 18);
      glass.closeSubpath();
      painter.drawPath(glass);
      break;
    }
    case TileLook::Absent: {  // a plug, struck through
      stroke.setWidthF(2);
      painter.setPen(stroke);
      painter.drawRoundedRect(QRectF(8, 9, 8, 6), 1, 1);
      painter.drawLine(QPointF(10, 9), QPointF(10, 6));
      painter.drawLine(QPointF(14, 9), QPointF(14, 6));
      painter.drawLine(QPointF(12, 15), QPointF(12, 18.5));
      painter.drawLine(QPointF(5.5, 18.5), QPointF(18.5, 5.5));
      break;
    }
  }
  painter.restore();
}

}  // namespace pyrelle::station_window
