#pragma once
// What the station window shows until it has an image: the images flashed lately, and the file
// dialog for another. No port is watched before an image is chosen.

#include <QWidget>
#include <string>
#include <vector>

class QListWidget;
class QPushButton;

namespace pyrelle::station_window {

class ImagePicker final : public QWidget {
  Q_OBJECT

 public:
  explicit ImagePicker(QWidget* parent = nullptr);
  // Full paths, the latest first.
  void setRecentImages(const std::vector<std::string>& paths);

  QListWidget* recentList() const { return recent_; }
  QPushButton* browseButton() const { return browse_; }

 signals:
  void imageChosen(const std::string& path);
  void browseRequested();

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void focusChoice();

  QListWidget* recent_;
  QPushButton* browse_;
};

}  // namespace pyrelle::station_window
