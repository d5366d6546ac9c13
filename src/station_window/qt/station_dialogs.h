#pragma once
// The stock dialogs the station window opens: the main window's two (message boxes, the
// open-file dialog) and a save-file dialog for the CSV export. Behind an interface, so that tests
// answer them without a person at the screen.

#include <QList>
#include <QString>
#include <optional>

#include "window/qt/standard_dialogs.h"

class QWidget;

namespace pyrelle::station_window {

class IStationDialogs : public IStandardDialogs {
 public:
  // A file to write, `suggested` (a full path) proposed; none when cancelled. Asks before an
  // existing file is replaced.
  virtual std::optional<QString> saveFileName(QWidget* parent, const QString& suggested,
                                              const QList<NameFilter>& filters) = 0;
};

// QMessageBox and QFileDialog.
class SystemStationDialogs final : public IStationDialogs {
 public:
  BoxAnswer messageBox(QWidget* parent, const QString& caption,
                       const MessageBoxParams& box) override {
    return system_.messageBox(parent, caption, box);
  }
  std::optional<QString> openFileName(QWidget* parent, const QString& initialDir,
                                      const QList<NameFilter>& filters) override {
    return system_.openFileName(parent, initialDir, filters);
  }
  std::optional<QString> saveFileName(QWidget* parent, const QString& suggested,
                                      const QList<NameFilter>& filters) override;

 private:
  SystemDialogs system_;
};

}  // namespace pyrelle::station_window
