/*
 * Shows a HistoryView as a table under a port filter, with an error line and an export button
 * below. Data comes in through setHistory(), which rebuilds the filter's entries and the rows from
 * scratch, so nothing from the view before survives. Requests go out as signals: the panel neither
 * filters nor exports by itself, and a chosen port changes the rows only when a new view is set.
 */
#include "station_window/qt/history_panel.h"

#include <QComboBox>
#include <QDate>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include "station_window/local_time.h"
#include "station_window/qt/look_style.h"
#include "window/qt/qt_text.h"

namespace pyrelle::station_window {
namespace {

enum Column { kTime, kPort, kResult, kRecords, kCode, kAttempt, kAdapter, kColumns };

QIcon resultIcon(const std::string& result, int side) {
  // Every result word but "success" gets the failed icon, an interrupted board's included.
  const TileLook look = result == "success" ? TileLook::Passed : TileLook::Failed;
  QPixmap pixmap(side * 2, side * 2);  // sharp at scale 2 too
  // The painter now works in logical units: for a side of 16 the pixmap has 32 x 32 pixels, but
  // the icon is still drawn in a 16 x 16 box.
  pixmap.setDevicePixelRatio(2);
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  paintLookIcon(painter, QRectF(0, 0, side, side), look);
  return QIcon(pixmap);
}

// Today's results by their time alone; older ones with their date.
std::string shortTime(const std::string& local, const std::string& today) {
  // The prefix ends with a space, so with "2026-12-15 " the text "2026-12-15 11:12:46" becomes
  // "11:12:46". A time that could not be converted still has its "T" after the date, does not
  // match and stays whole.
  return local.rfind(today, 0) == 0 ? local.substr(today.size()) : local;
}

QTableWidgetItem* cell(const std::string& text) {
  auto* item = new QTableWidgetItem(toQString(text));
  item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
  return item;
}

}  // namespace

HistoryPanel::HistoryPanel(QWidget* parent) : QWidget(parent) {
  title_ = new QLabel(this);
  title_->setTextFormat(Qt::PlainText);
  title_->setWordWrap(true);
  QFont bold = title_->font();
  bold.setBold(true);
  title_->setFont(bold);

  filter_ = new QComboBox(this);
  filter_->setSizeAdjustPolicy(QComboBox::AdjustToContents);
  auto* filterLabel = new QLabel(tr("&Port:"), this);
  filterLabel->setBuddy(filter_);
  // The activated signal comes only from the operator's choice, not from setCurrentIndex(). Entry
  // 0 is the translated "All ports", so it is sent as an empty string rather than by its text.
  connect(filter_, &QComboBox::activated, this, [this](int index) {
    emit filterChosen(index <= 0 ? std::string() : toStdString(filter_->itemText(index)));
  });

  table_ = new QTableWidget(0, kColumns, this);
  table_->setHorizontalHeaderLabels(
      {tr("Time"), tr("Port"), tr("Result"), tr("Records"), tr("Device code"), tr("Attempt"),
       tr("Adapter")});
  table_->verticalHeader()->setVisible(false);
  table_->setSelectionBehavior(QAbstractItemView::SelectRows);
  table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  table_->setWordWrap(false);
  table_->horizontalHeader()->setStretchLastSection(true);
  // Tab then moves on to the next widget instead of stepping through the cells.
  table_->setTabKeyNavigation(false);
  table_->setAccessibleName(tr("Last results"));

  error_ = new QLabel(this);
  error_->setTextFormat(Qt::PlainText);
  error_->setWordWrap(true);
  error_->setVisible(false);

  export_ = new QPushButton(tr("E&xport CSV..."), this);
  connect(export_, &QPushButton::clicked, this, &HistoryPanel::exportRequested);

  auto* filterRow = new QHBoxLayout;
  filterRow->addWidget(filterLabel);
  filterRow->addWidget(filter_, 1);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->addWidget(title_);
  column->addLayout(filterRow);
  column->addWidget(table_, 1);
  column->addWidget(error_);
  column->addWidget(export_, 0, Qt::AlignRight);
  // An empty view gives the filter its "All ports" entry from the start.
  setHistory({});
}

void HistoryPanel::setHistory(const HistoryView& history) {
  title_->setText(tr("Last results") +
                  (history.source.empty() ? QString() : QStringLiteral(": ") + toQString(history.source)));
  {
    // Filled anew without telling: only the operator's choice is a request.
    const QSignalBlocker quiet(filter_);
    filter_->clear();
    filter_->addItem(tr("All ports"));
    for (const std::string& port : history.ports) filter_->addItem(toQString(port));
    // findText() gives -1 for a port that is not in the list; the box then falls back to entry 0.
    const int chosen = history.filter.empty() ? 0 : filter_->findText(toQString(history.filter));
    filter_->setCurrentIndex(std::max(chosen, 0));
  }
  const int side = fontMetrics().height();
  // Taken anew at each filling, so after midnight the next view shows yesterday's rows with their
  // date.
  const std::string today = toStdString(QDate::currentDate().toString(Qt::ISODate)) + " ";
  table_->setRowCount(static_cast<int>(history.rows.size()));
  for (int row = 0; row < table_->rowCount(); ++row) {
    const results::AttemptRow& result = history.rows[static_cast<std::size_t>(row)];
    // The table owns its items and setItem() deletes the one it replaces, so refilling a row leaks
    // nothing.
    table_->setItem(row, kTime, cell(shortTime(localDateTimeText(result.ended), today)));
    table_->setItem(row, kPort, cell(result.port));
    QTableWidgetItem* word = cell(result.result);
    word->setIcon(resultIcon(result.result, side));
    table_->setItem(row, kResult, word);
    table_->setItem(row, kRecords, cell(std::to_string(result.recordsSent) + "/" +
                                        std::to_string(result.records)));
    table_->setItem(row, kCode, cell(result.deviceCode));
    table_->setItem(row, kAttempt, cell(std::to_string(result.attempt)));
    table_->setItem(row, kAdapter, cell(result.adapterSerial));
  }
  // Only after the rows are filled, since the widths come from the cells' contents.
  table_->resizeColumnsToContents();
  error_->setText(toQString(history.error));
  error_->setVisible(!history.error.empty());
}

}  // namespace pyrelle::station_window
