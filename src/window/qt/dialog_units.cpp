#include "window/qt/dialog_units.h"

#include <QComboBox>
#include <QFontMetrics>
#include <QLabel>
#include <QWidget>

namespace pyrelle {

namespace {

// The height of a one-line edit field in the templates, in dialog units.
constexpr int kEditHeight = 14;

int scaled(int value, int unitPixels, int unitsPerChar) {
  // Rounded to nearest, as the classic dialog manager does.
  return (value * unitPixels + unitsPerChar / 2) / unitsPerChar;
}

}  // namespace

DialogBaseUnits dialogBaseUnits(const QFont& font) {
  const QFontMetrics metrics(font);
  const int alphabetWidth =
      metrics.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
  return DialogBaseUnits{(alphabetWidth / 26 + 1) / 2, metrics.height()};
}

QRect dialogUnitsToPixels(const QRect& rect, const DialogBaseUnits& units) {
  return QRect(scaled(rect.x(), units.averageCharWidth, 4), scaled(rect.y(), units.charHeight, 8),
               scaled(rect.width(), units.averageCharWidth, 4),
               scaled(rect.height(), units.charHeight, 8));
}

QSize dialogUnitsToPixels(const QSize& size, const DialogBaseUnits& units) {
  return QSize(scaled(size.width(), units.averageCharWidth, 4),
               scaled(size.height(), units.charHeight, 8));
}

void layOutDialogTemplate(QWidget* dialog, const QSize& templateSize) {
  const DialogBaseUnits units = dialogBaseUnits(dialog->font());
  const auto children = dialog->findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
  for (QWidget* child : children) {
    if (child->isWindow()) continue;
    QRect rect = child->geometry();
    if (qobject_cast<QComboBox*>(child) != nullptr) rect.setHeight(kEditHeight);
    QRect pixels = dialogUnitsToPixels(rect, units);
    // The templates' static texts were measured for another font; a text that does not fit
    // grows away from its aligned edge rather than lose letters.
    if (const auto* label = qobject_cast<QLabel*>(child)) {
      const int needed = label->sizeHint().width();
      if (needed > pixels.width()) {
        if ((label->alignment() & Qt::AlignRight) != 0) {
          pixels.setLeft(pixels.right() - needed + 1);
        } else {
          pixels.setWidth(needed);
        }
      }
    }
    child->setGeometry(pixels);
  }
  dialog->setFixedSize(dialogUnitsToPixels(templateSize, units));
}

}  // namespace pyrelle
