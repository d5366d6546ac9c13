#include "scripted_dialogs.h"

namespace pyrelle::test {

BoxAnswer ScriptedDialogs::messageBox(QWidget* /*parent*/, const QString& caption,
                                      const MessageBoxParams& box) {
  boxes.push_back({caption, box});
  if (whileBoxShown) whileBoxShown(boxes.back());
  if (boxAnswers.empty()) return box.buttons == BoxButtons::YesNo ? BoxAnswer::No : BoxAnswer::Ok;
  const BoxAnswer answer = boxAnswers.front();
  boxAnswers.pop_front();
  return answer;
}

std::optional<QString> ScriptedDialogs::openFileName(QWidget* /*parent*/, const QString& initialDir,
                                                     const QList<NameFilter>& filters) {
  fileDialogs.push_back({initialDir, filters});
  if (fileAnswers.empty()) return std::nullopt;
  const bool cancelled = !fileAnswers.front().has_value();
  const QString path = cancelled ? QString() : *fileAnswers.front();
  fileAnswers.pop_front();
  if (cancelled) return std::nullopt;
  return path;
}

}  // namespace pyrelle::test
