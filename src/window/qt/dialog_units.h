#pragma once
// Dialog templates are laid out in dialog units: a horizontal unit is a quarter of the dialog
// font's average character width, a vertical unit an eighth of its height. The .ui files keep
// the templates' numbers as they are; this turns them into pixels for the font in use.

#include <QFont>
#include <QRect>
#include <QSize>

class QWidget;

namespace pyrelle {

struct DialogBaseUnits {
  int averageCharWidth = 0;  // pixels
  int charHeight = 0;        // pixels
};

DialogBaseUnits dialogBaseUnits(const QFont& font);

// Rounded to the nearest pixel.
QRect dialogUnitsToPixels(const QRect& rect, const DialogBaseUnits& units);
QSize dialogUnitsToPixels(const QSize& size, const DialogBaseUnits& units);

// Converts the geometry of every direct child of `dialog` (set from the template, in dialog
// units) to pixels and fixes the dialog's size at `templateSize` dialog units. A drop-down
// list's template height is its height when open; closed it is as tall as an edit field.
// A static text too wide for its place grows away from the edge it is aligned to.
void layOutDialogTemplate(QWidget* dialog, const QSize& templateSize);

}  // namespace pyrelle
