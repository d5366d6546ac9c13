#pragma once
// The last results beside the tiles, newest first: a filter by port, the list, and the CSV
// export. It shows a HistoryView and tells the window what the operator asked.

#include <QWidget>
#include <string>

#include "station_window/results_history.h"

class QComboBox;
class QLabel;
class QPushButton;
class QTableWidget;

namespace pyrelle::station_window {

class HistoryPanel final : public QWidget {
  Q_OBJECT

 public:
  explicit HistoryPanel(QWidget* parent = nullptr);
  void setHistory(const HistoryView& history);

  QComboBox* filterBox() const { return filter_; }
  QTableWidget* table() const { return table_; }
  QPushButton* exportButton() const { return export_; }

 signals:
  void filterChosen(const std::string& port);  // "" for every port
  void exportRequested();

 private:
  QLabel* title_;
  QComboBox* filter_;
  QTableWidget* table_;
  QLabel* error_;
  QPushButton* export_;
};

}  // namespace pyrelle::station_window
