#pragma once
// The toolkit's stock dialogs the main window opens: the open-file dialog and message boxes.
// Kept behind an interface so that tests can answer them without a person at the screen.

#include <QString>
#include <QStringList>
#include <optional>

#include "window/window_services.h"

class QWidget;

namespace pyrelle {

class IStandardDialogs {
 public:
  virtual ~IStandardDialogs() = default;
  // Modal to `parent`. `caption` is final (empty: the toolkit's default); box.caption is
  // already resolved into it.
  virtual BoxAnswer messageBox(QWidget* parent, const QString& caption,
                               const MessageBoxParams& box) = 0;
  // One existing file; `filters` in Qt's form ("Text (*.txt)"), the first one selected.
  // None when cancelled.
  virtual std::optional<QString> openFileName(QWidget* parent, const QString& initialDir,
                                              const QStringList& filters) = 0;
};

// QMessageBox and QFileDialog.
class SystemDialogs final : public IStandardDialogs {
 public:
  BoxAnswer messageBox(QWidget* parent, const QString& caption, const MessageBoxParams& box) override;
  std::optional<QString> openFileName(QWidget* parent, const QString& initialDir,
                                      const QStringList& filters) override;
};

}  // namespace pyrelle
