#pragma once
// The image being flashed, at the top of the station window, always in view: its File
// Information as the Pyrelle window shows it, its SHA-256 and the guard, and the button that
// chooses another image.

#include <QGroupBox>

#include "station_window/station_image.h"

class QLabel;
class QPushButton;

namespace pyrelle::station_window {

class ImageHeaderPanel final : public QGroupBox {
  Q_OBJECT

 public:
  explicit ImageHeaderPanel(QWidget* parent = nullptr);
  void setHeader(const ImageHeader& header);

  QPushButton* chooseButton() const { return choose_; }
  // The value shown beside `caption` ("Target HW ID:" ...), for the tests.
  QString value(const QString& caption) const;

 signals:
  void chooseRequested();

 private:
  QLabel* addRow(int row, int column, const QString& caption);

  QLabel* fileName_;
  QLabel* folder_;
  QLabel* targetId_;
  QLabel* subdeviceId_;
  QLabel* recordCount_;
  QLabel* totalBytes_;
  QLabel* sha256_;
  QLabel* guard_;
  QPushButton* choose_;
};

}  // namespace pyrelle::station_window
