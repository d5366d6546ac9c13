/*
 * Asks for a file to write through Qt's save dialog, turning the filters into the single string
 * that dialog takes, and gives nullopt when it is cancelled.
 */
#include "station_window/qt/station_dialogs.h"

#include <QFileDialog>
#include <QStringList>

namespace pyrelle::station_window {

std::optional<QString> SystemStationDialogs::saveFileName(QWidget* parent, const QString& suggested,
                                                          const QList<NameFilter>& filters) {
  QStringList qtFilters;
  for (const NameFilter& filter : filters) {
    // The label "CSV files" with the pattern "*.csv" becomes "CSV files (*.csv)"; Qt expects ";;"
    // between such entries.
    qtFilters << filter.label + QStringLiteral(" (") + filter.patterns.join(QLatin1Char(' ')) +
                     QLatin1Char(')');
  }
  const QString chosen = QFileDialog::getSaveFileName(parent, QString(), suggested,
                                                      qtFilters.join(QStringLiteral(";;")), nullptr,
                                                      QFileDialog::HideNameFilterDetails);
  if (chosen.isEmpty()) return std::nullopt;
  return chosen;
}

}  // namespace pyrelle::station_window
