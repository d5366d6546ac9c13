/*
 * Shows a log in a read-only, fixed-width text window that deletes itself when closed and, as the
 * log grows, adds just the new tail so that the reader's place holds.
 */
#include "station_window/qt/tile_log_dialog.h"

#include <QDialogButtonBox>
#include <QFontDatabase>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTextCursor>
#include <QVBoxLayout>

#include "window/qt/qt_text.h"

namespace pyrelle::station_window {

TileLogDialog::TileLogDialog(const QString& title, QWidget* parent) : QDialog(parent) {
  setWindowTitle(title);
  setAttribute(Qt::WA_DeleteOnClose);
  text_ = new QPlainTextEdit(this);
  text_->setReadOnly(true);
  text_->setLineWrapMode(QPlainTextEdit::NoWrap);
  text_->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  auto* column = new QVBoxLayout(this);
  column->addWidget(text_);
  column->addWidget(buttons);
  const QFontMetrics metrics(text_->font());
  resize(metrics.horizontalAdvance(QLatin1Char('M')) * 110, metrics.height() * 30);
  text_->setFocus();
}

void TileLogDialog::setLogText(const std::string& text) {
  if (text == shown_) return;
  QScrollBar* bar = text_->verticalScrollBar();
  // Asked before the text changes, since new lines move the maximum: only a reader who was at the
  // end is taken along to the new one.
  const bool atEnd = bar->value() == bar->maximum();
  // With "abc" shown, "abcde" adds "de"; a text that is shorter or begins differently replaces
  // everything. The first text counts as added to an empty one.
  if (text.size() > shown_.size() && text.compare(0, shown_.size(), shown_) == 0) {
    // Plain text always: the log holds what devices send.
    QTextCursor end(text_->document());
    end.movePosition(QTextCursor::End);
    end.insertText(toQString(text.substr(shown_.size())));
  } else {
    text_->setPlainText(toQString(text));
  }
  shown_ = text;
  if (atEnd) bar->setValue(bar->maximum());
}

}  // namespace pyrelle::station_window
