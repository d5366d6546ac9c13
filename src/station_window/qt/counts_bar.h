#pragma once
// The big counts across the station window: passed, failed, total and boards per hour.

#include <QWidget>

#include "station_window/board_counts.h"

class QLabel;

namespace pyrelle::station_window {

class CountsBar final : public QWidget {
  Q_OBJECT

 public:
  explicit CountsBar(QWidget* parent = nullptr);
  void setCounts(const CountsView& counts);

  QLabel* passedLabel() const { return passed_; }
  QLabel* failedLabel() const { return failed_; }
  QLabel* totalLabel() const { return total_; }
  QLabel* perHourLabel() const { return perHour_; }

 private:
  QLabel* passed_;
  QLabel* failed_;
  QLabel* total_;
  QLabel* perHour_;
};

}  // namespace pyrelle::station_window
