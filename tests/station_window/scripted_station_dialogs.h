#pragma once
// Stands in for the station window's file dialogs and message boxes, which would wait for a
// person: answers them from a script and records what was asked.

#include <QString>
#include <deque>
#include <functional>
#include <optional>
#include <vector>

#include "station_window/qt/station_dialogs.h"

namespace pyrelle::test {

class ScriptedStationDialogs final : public station_window::IStationDialogs {
 public:
  struct Box {
    QString caption;
    MessageBoxParams box;
  };

  // The next answers; none left means cancel, and OK or No for a box.
  std::deque<std::optional<QString>> fileAnswers;
  std::deque<BoxAnswer> boxAnswers;
  // Runs while a box is up, before it is answered.
  std::function<void(const Box&)> whileBoxShown;

  std::vector<Box> boxes;
  std::vector<QString> savePrompts;  // the suggested paths
  int openPrompts = 0;

  BoxAnswer messageBox(QWidget*, const QString& caption, const MessageBoxParams& box) override {
    boxes.push_back({caption, box});
    if (whileBoxShown) whileBoxShown(boxes.back());
    if (boxAnswers.empty()) return box.buttons == BoxButtons::YesNo ? BoxAnswer::No : BoxAnswer::Ok;
    const BoxAnswer answer = boxAnswers.front();
    boxAnswers.pop_front();
    return answer;
  }
  std::optional<QString> openFileName(QWidget*, const QString&, const QList<NameFilter>&) override {
    ++openPrompts;
    return next();
  }
  std::optional<QString> saveFileName(QWidget*, const QString& suggested,
                                      const QList<NameFilter>&) override {
    savePrompts.push_back(suggested);
    return next();
  }

 private:
  std::optional<QString> next() {
    if (fileAnswers.empty()) return std::nullopt;
    // Taken apart: GCC 12 warns wrongly about copying an optional QString.
    const bool cancelled = !fileAnswers.front().has_value();
    const QString path = cancelled ? QString() : *fileAnswers.front();
    fileAnswers.pop_front();
    if (cancelled) return std::nullopt;
    return path;
  }
};

}  // namespace pyrelle::test
