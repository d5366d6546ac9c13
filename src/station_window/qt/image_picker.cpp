/*
 * Offers the recent images in a list and a button for browsing, and reports the choice by signal
 * without opening anything itself.
 */
#include "station_window/qt/image_picker.h"

#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include "window/qt/qt_text.h"

namespace pyrelle::station_window {

ImagePicker::ImagePicker(QWidget* parent) : QWidget(parent) {
  auto* title = new QLabel(tr("Choose the image to flash"), this);
  QFont big = title->font();
  big.setPointSizeF(big.pointSizeF() * 1.8);
  big.setBold(true);
  title->setFont(big);
  auto* explanation = new QLabel(
      tr("Once it is chosen, every watched port is tried, and each board plugged in is flashed "
         "with it."),
      this);
  explanation->setWordWrap(true);
  recent_ = new QListWidget(this);
  recent_->setAccessibleName(tr("Recent images"));
  auto* recentLabel = new QLabel(tr("&Recent images (Enter flashes the one selected):"), this);
  recentLabel->setBuddy(recent_);
  browse_ = new QPushButton(tr("&Browse..."), this);
  browse_->setToolTip(tr("Choose an image file (Ctrl+O)"));
  connect(browse_, &QPushButton::clicked, this, &ImagePicker::browseRequested);
  // Activation covers Enter as well as the platform's mouse gesture for opening an item. The path
  // is taken from the item's data, so the shown text could change without changing what is sent.
  connect(recent_, &QListWidget::itemActivated, this, [this](QListWidgetItem* item) {
    emit imageChosen(toStdString(item->data(Qt::UserRole).toString()));
  });

  auto* column = new QVBoxLayout(this);
  const int margin = fontMetrics().height() * 2;
  column->setContentsMargins(margin, margin, margin, margin);
  column->addWidget(title);
  column->addWidget(explanation);
  column->addSpacing(fontMetrics().height());
  column->addWidget(recentLabel);
  column->addWidget(recent_, 1);
  column->addWidget(browse_, 0, Qt::AlignLeft);
}

void ImagePicker::setRecentImages(const std::vector<std::string>& paths) {
  recent_->clear();
  for (const std::string& path : paths) {
    // Giving the list as parent appends the item and hands it over; clear() deletes it at the next
    // call.
    auto* item = new QListWidgetItem(toQString(path), recent_);
    item->setData(Qt::UserRole, toQString(path));
  }
  // The latest image is preselected, so Enter alone is enough to flash it again.
  if (recent_->count() > 0) recent_->setCurrentRow(0);
  // While hidden, the focus is left alone; showEvent() sets it once the picker appears.
  if (isVisible()) focusChoice();
}

void ImagePicker::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  focusChoice();
}

void ImagePicker::focusChoice() {
  // The keyboard starts where the choice is.
  if (recent_->count() > 0) {
    recent_->setFocus();
  } else {
    browse_->setFocus();
  }
}

}  // namespace pyrelle::station_window
