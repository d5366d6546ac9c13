/*
 * Draws one port's tile and turns mouse and keys into signals that carry the tile's index. Data
 * comes in through setView, which fills the labels, the bar and the button and keeps a copy in
 * view_; paintEvent later reads view_ for the border and background. Nothing flows back into the
 * view: a click or key only emits a request, and the tile changes when the next setView comes.
 */
#include "station_window/qt/tile_widget.h"

#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include "station_window/qt/look_style.h"
#include "window/qt/qt_text.h"

namespace pyrelle::station_window {
namespace {

constexpr QChar kBreak(0x200B);  // zero-width space: a place to break, drawn as nothing

QLabel* textLabel(QWidget* parent, qreal scale, bool bold, bool wrap) {
  auto* label = new QLabel(parent);
  // Device and port texts are data: never markup.
  label->setTextFormat(Qt::PlainText);
  label->setWordWrap(wrap);
  // Without text interaction a label ignores the mouse, so a click on the words reaches the tile's
  // mouseReleaseEvent.
  label->setTextInteractionFlags(Qt::NoTextInteraction);
  QFont font = label->font();
  if (scale != 1.0) font.setPointSizeF(font.pointSizeF() * scale);
  font.setBold(bold);
  label->setFont(font);
  return label;
}

void setLabel(QLabel* label, const std::string& text) {
  // Compared with the breaks already put in, as that is the form the label holds.
  const QString shown = breakableText(text);
  if (label->text() != shown) label->setText(shown);
}

}  // namespace

QString breakableText(const std::string& text) {
  QString shown;
  for (const QChar c : toQString(text)) {
    shown += c;
    // The separator stays and the break follows it, so "/dev/ttyUSB0" can wrap after either slash.
    // The result is for display: it no longer equals the port's name.
    if (c == u'/' || c == u'_' || c == u'-' || c == u',' || c == u':') shown += kBreak;
  }
  return shown;
}

// The state's icon, as big as two lines of the state's text.
class TileWidget::Icon final : public QWidget {
 public:
  explicit Icon(QWidget* parent) : QWidget(parent) {
    // Two and a half lines in whole pixels: a font 17 high gives 85 / 2 = 42.
    const int side = fontMetrics().height() * 5 / 2;
    setFixedSize(side, side);
  }
  void setLook(TileLook look) {
    if (look == look_) return;
    look_ = look;
    update();
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    paintLookIcon(painter, QRectF(rect()), look_);
  }

 private:
  TileLook look_ = TileLook::Absent;
};

TileWidget::TileWidget(std::size_t index, QWidget* parent)
    : QWidget(parent), index_(index) {
  // Tab and a click can both give the tile the focus, without which keyPressEvent gets no keys.
  setFocusPolicy(Qt::StrongFocus);
  setAttribute(Qt::WA_OpaquePaintEvent, false);
  icon_ = new Icon(this);
  port_ = textLabel(this, 1.25, true, true);
  adapter_ = textLabel(this, 0.9, false, true);
  state_ = textLabel(this, 1.5, true, true);
  detail_ = textLabel(this, 1.0, false, true);
  progress_ = new QProgressBar(this);
  // The records are in the words above it; a number drawn over the bar's edge is hard to read.
  progress_->setTextVisible(false);
  // The tile keeps its size as the bar and the button come and go.
  QSizePolicy kept = progress_->sizePolicy();
  kept.setRetainSizeWhenHidden(true);
  progress_->setSizePolicy(kept);
  progress_->setVisible(false);
  hint_ = textLabel(this, 0.9, false, true);
  lastBoard_ = textLabel(this, 0.9, false, true);
  rearm_ = new QPushButton(tr("Re-arm"), this);
  // The keyboard re-arms with R on the tile; the buttons stay out of the tab order.
  rearm_->setFocusPolicy(Qt::NoFocus);
  rearm_->setToolTip(tr("Flash the board on this port again (R)"));
  kept = rearm_->sizePolicy();
  kept.setRetainSizeWhenHidden(true);
  rearm_->setSizePolicy(kept);
  rearm_->setVisible(false);
  connect(rearm_, &QPushButton::clicked, this, [this] { emit rearmRequested(index_); });

  auto* top = new QGridLayout;
  top->setContentsMargins(0, 0, 0, 0);
  // The icon spans both rows, beside the port and the adapter; the text column takes all the spare
  // width.
  top->addWidget(icon_, 0, 0, 2, 1, Qt::AlignTop);
  top->addWidget(port_, 0, 1);
  top->addWidget(adapter_, 1, 1, Qt::AlignTop);
  top->setColumnStretch(1, 1);

  auto* column = new QVBoxLayout(this);
  const int margin = fontMetrics().height() * 2 / 3;
  column->setContentsMargins(margin, margin, margin, margin);
  column->addLayout(top);
  column->addWidget(state_);
  column->addWidget(detail_);
  column->addWidget(progress_);
  column->addWidget(hint_);
  column->addWidget(lastBoard_);
  column->addStretch(1);
  column->addWidget(rearm_, 0, Qt::AlignRight);

  setMinimumWidth(fontMetrics().averageCharWidth() * 30);
  // Runs the default view through the normal path, so the labels, the palette and the hidden parts
  // agree before the first real view.
  setView(view_);
}

void TileWidget::setView(const TileView& view) {
  // An empty port label means no named view has been shown yet. The constructor passes view_
  // itself, whose look cannot differ from itself, so without this the state's colour would stay
  // unset.
  const bool first = port_->text().isEmpty();
  // Worked out before view_ is overwritten, or the old look would be lost.
  const bool lookChanged = first || view.look != view_.look;
  view_ = view;
  icon_->setLook(view.look);
  setLabel(port_, view.port);
  setLabel(adapter_, view.adapter);
  setLabel(state_, view.state);
  setLabel(detail_, view.detail);
  setLabel(hint_, view.hint);
  setLabel(lastBoard_, view.lastBoard);
  // Without progress the bar keeps its last range and value and is only hidden below.
  if (view.progress) {
    if (progress_->maximum() != view.progress->maximum) {
      progress_->setRange(0, static_cast<int>(view.progress->maximum));
    }
    progress_->setValue(static_cast<int>(view.progress->value));
  }
  progress_->setVisible(view.progress.has_value());
  rearm_->setVisible(view.rearmable);
  if (lookChanged) {
    QPalette palette = state_->palette();
    palette.setColor(QPalette::WindowText, lookColours(view.look).accent);
    state_->setPalette(palette);
    update();
  }
  setAccessibleName(toQString(view.port + ": " + view.state));
  setAccessibleDescription(toQString(view.detail));
}

void TileWidget::paintEvent(QPaintEvent*) {
  const LookColours colours = lookColours(view_.look);
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  // The pen is centred on its path, so the face is drawn half a border inside the tile to keep the
  // whole line visible. A font 18 high gives a border of 4, a radius of 9 and a face 2 pixels in
  // from each edge; the focus ring then lies 7.2 further in.
  const qreal border = fontMetrics().height() / 6.0 + 1;
  const qreal radius = fontMetrics().height() / 2.0;
  const QRectF face = QRectF(rect()).adjusted(border / 2, border / 2, -border / 2, -border / 2);
  painter.setPen(QPen(colours.accent, border));
  painter.setBrush(colours.background);
  painter.drawRoundedRect(face, radius, radius);
  if (hasFocus()) {
    // The keyboard's place: a second, dashed ring inside the border.
    QPen ring(palette().color(QPalette::Highlight), border / 1.5, Qt::DashLine);
    painter.setPen(ring);
    painter.setBrush(Qt::NoBrush);
    const qreal inset = border * 1.8;
    painter.drawRoundedRect(face.adjusted(inset, inset, -inset, -inset), radius / 2, radius / 2);
  }
}

void TileWidget::mouseReleaseEvent(QMouseEvent* event) {
  // The release must still be over the tile, so dragging off it before letting go cancels the
  // click.
  if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
    setFocus(Qt::MouseFocusReason);
    emit openLogRequested(index_);
    return;
  }
  QWidget::mouseReleaseEvent(event);
}

void TileWidget::keyPressEvent(QKeyEvent* event) {
  // Enter on the number pad carries the keypad modifier, and Shift with R still means R. With
  // Ctrl, Alt or Meta the key goes to the base class, which leaves it for the parent widgets.
  if (event->modifiers() & ~(Qt::KeypadModifier | Qt::ShiftModifier)) {
    QWidget::keyPressEvent(event);
    return;
  }
  switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
      emit openLogRequested(index_);
      return;
    case Qt::Key_R:
      emit rearmRequested(index_);
      return;
    // The tile does not know its neighbours: it sends a step of one tile across or down, with down
    // positive, and the receiver picks the target.
    case Qt::Key_Left: emit moveRequested(index_, -1, 0); return;
    case Qt::Key_Right: emit moveRequested(index_, 1, 0); return;
    case Qt::Key_Up: emit moveRequested(index_, 0, -1); return;
    case Qt::Key_Down: emit moveRequested(index_, 0, 1); return;
    default:
      break;
  }
  QWidget::keyPressEvent(event);
}

void TileWidget::focusInEvent(QFocusEvent* event) {
  QWidget::focusInEvent(event);
  // paintEvent asks hasFocus() for the dashed ring, so a change of focus needs a repaint.
  update();
}

void TileWidget::focusOutEvent(QFocusEvent* event) {
  QWidget::focusOutEvent(event);
  update();
}

}  // namespace pyrelle::station_window
