#pragma once
// Stands in for the open-file dialog and the message boxes, which would wait for a person:
// answers them from a script and records what was asked.

#include <QString>
#include <QStringList>
#include <deque>
#include <functional>
#include <optional>
#include <vector>

#include "window/qt/standard_dialogs.h"

namespace pyrelle::test {

struct ShownBox {
  QString caption;
  MessageBoxParams box;
};

struct FileDialogCall {
  QString initialDir;
  QList<NameFilter> filters;
};

class ScriptedDialogs final : public IStandardDialogs {
 public:
  // The next answers of the file dialog; none left means the operator cancels.
  std::deque<std::optional<QString>> fileAnswers;
  // The next answers to boxes; none left means OK, or No for a Yes/No question.
  std::deque<BoxAnswer> boxAnswers;
  // Runs while a box is up, before it is answered.
  std::function<void(const ShownBox&)> whileBoxShown;

  std::vector<ShownBox> boxes;
  std::vector<FileDialogCall> fileDialogs;

  BoxAnswer messageBox(QWidget* parent, const QString& caption, const MessageBoxParams& box) override;
  std::optional<QString> openFileName(QWidget* parent, const QString& initialDir,
                                      const QList<NameFilter>& filters) override;
};

}  // namespace pyrelle::test
