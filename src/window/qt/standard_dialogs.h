#pragma once
// The toolkit's stock dialogs the main window opens: the open-file dialog and message boxes.
// Kept behind an interface so that tests can answer them without a person at the screen.

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

#include "window/window_services.h"

class QWidget;

namespace pyrelle {

// One entry of the file dialog's type list: the text shown, exactly, and the patterns it
// stands for in Qt's wildcard form.
struct NameFilter {
  QString label;
  QStringList patterns;
};

class IStandardDialogs {
 public:
  virtual ~IStandardDialogs() = default;
  // Modal to `parent`. `caption` is final: box.caption is already resolved into it.
  virtual BoxAnswer messageBox(QWidget* parent, const QString& caption,
                               const MessageBoxParams& box) = 0;
  // One existing file; `filters` in order, the first one selected. None when cancelled.
  virtual std::optional<QString> openFileName(QWidget* parent, const QString& initialDir,
                                              const QList<NameFilter>& filters) = 0;
};

// QMessageBox and QFileDialog.
class SystemDialogs final : public IStandardDialogs {
 public:
  BoxAnswer messageBox(QWidget* parent, const QString& caption, const MessageBoxParams& box) override;
  std::optional<QString> openFileName(QWidget* parent, const QString& initialDir,
                                      const QList<NameFilter>& filters) override;
};

}  // namespace pyrelle
