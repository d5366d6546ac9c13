/*
 * Shows four counts side by side, each a big number above its caption, and rewrites all four from
 * a CountsView whenever it is given one.
 */
#include "station_window/qt/counts_bar.h"

#include <QGridLayout>
#include <QLabel>

#include "station_window/qt/look_style.h"
#include "window/qt/qt_text.h"

namespace pyrelle::station_window {

CountsBar::CountsBar(QWidget* parent) : QWidget(parent) {
  auto* grid = new QGridLayout(this);
  grid->setContentsMargins(0, 0, 0, 0);
  const auto add = [&](int column, const QString& caption, std::optional<TileLook> look) {
    auto* number = new QLabel(QStringLiteral("0"), this);
    QFont big = number->font();
    big.setPointSizeF(big.pointSizeF() * 2.6);
    big.setBold(true);
    number->setFont(big);
    number->setTextFormat(Qt::PlainText);
    number->setAlignment(Qt::AlignCenter);
    // Without a look the number keeps the palette's own text colour, so only the passed and failed
    // counts stand out.
    if (look) {
      QPalette palette = number->palette();
      palette.setColor(QPalette::WindowText, lookColours(*look).accent);
      number->setPalette(palette);
    }
    auto* label = new QLabel(caption, this);
    label->setAlignment(Qt::AlignCenter);
    label->setBuddy(number);
    grid->addWidget(number, 0, column);
    grid->addWidget(label, 1, column);
    grid->setColumnStretch(column, 1);
    // Names the number by its caption, so that a screen reader can tell which count it is reading.
    number->setAccessibleName(caption);
    return number;
  };
  passed_ = add(0, tr("Passed"), TileLook::Passed);
  failed_ = add(1, tr("Failed"), TileLook::Failed);
  total_ = add(2, tr("Total"), std::nullopt);
  perHour_ = add(3, tr("Boards per hour"), std::nullopt);
}

void CountsBar::setCounts(const CountsView& counts) {
  passed_->setText(QString::number(counts.passed));
  failed_->setText(QString::number(counts.failed));
  total_->setText(QString::number(counts.total));
  // Already text, unlike the other three, because it may be "-" instead of a number.
  perHour_->setText(toQString(counts.perHour));
}

}  // namespace pyrelle::station_window
