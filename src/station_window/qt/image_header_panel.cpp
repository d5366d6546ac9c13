#include "station_window/qt/image_header_panel.h"

#include <QGridLayout>
#include <QLabel>
#include <QPushButton>

#include "station_window/qt/tile_widget.h"
#include "window/qt/qt_text.h"

namespace pyrelle::station_window {

ImageHeaderPanel::ImageHeaderPanel(QWidget* parent) : QGroupBox(tr("Image"), parent) {
  auto* grid = new QGridLayout(this);
  // Two pairs of columns, caption and value, as the Pyrelle window lays out its fields.
  grid->setColumnStretch(1, 3);
  grid->setColumnStretch(3, 1);
  // Where the file is and what it is on the left; what the scan counted on the right.
  fileName_ = addRow(0, 0, tr("File:"));
  folder_ = addRow(1, 0, tr("Path:"));
  sha256_ = addRow(2, 0, tr("SHA-256:"));
  guard_ = addRow(3, 0, tr("Guard:"));
  targetId_ = addRow(0, 2, tr("Target HW ID:"));
  subdeviceId_ = addRow(1, 2, tr("Sub Device ID:"));
  recordCount_ = addRow(2, 2, tr("S-Rec Count:"));
  totalBytes_ = addRow(3, 2, tr("Total Bytes:"));
  choose_ = new QPushButton(tr("&Choose image..."), this);
  choose_->setToolTip(tr("Flash another image from now on (Ctrl+O)"));
  grid->addWidget(choose_, 0, 4, 4, 1, Qt::AlignTop);
  connect(choose_, &QPushButton::clicked, this, &ImageHeaderPanel::chooseRequested);
}

QLabel* ImageHeaderPanel::addRow(int row, int column, const QString& caption) {
  auto* grid = static_cast<QGridLayout*>(layout());
  auto* label = new QLabel(caption, this);
  label->setAlignment(Qt::AlignRight | Qt::AlignTop);
  auto* value = new QLabel(this);
  // Texts from the file are data, never markup; selectable so they can be copied.
  value->setTextFormat(Qt::PlainText);
  value->setTextInteractionFlags(Qt::TextSelectableByMouse);
  value->setWordWrap(true);
  value->setAccessibleName(caption);
  value->setProperty("caption", caption);
  grid->addWidget(label, row, column);
  grid->addWidget(value, row, column + 1);
  return value;
}

void ImageHeaderPanel::setHeader(const ImageHeader& header) {
  fileName_->setText(breakableText(header.fileName));
  folder_->setText(breakableText(header.folder));
  targetId_->setText(toQString(header.targetId));
  subdeviceId_->setText(toQString(header.subdeviceId));
  recordCount_->setText(toQString(header.recordCount));
  totalBytes_->setText(toQString(header.totalBytes));
  sha256_->setText(toQString(header.sha256.empty() ? "(the file could not be read again)"
                                                   : header.sha256));
  guard_->setText(toQString(header.guard));
}

QString ImageHeaderPanel::value(const QString& caption) const {
  for (QLabel* label : findChildren<QLabel*>()) {
    if (label->property("caption").toString() == caption) {
      return label->text().remove(QChar(0x200B));
    }
  }
  return {};
}

}  // namespace pyrelle::station_window
