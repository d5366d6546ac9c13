#pragma once
// The About box: dialog template 100 (resources/about_dlg.ui) with the application icon and the
// version banner, composed when the box is first shown.

#include <QDialog>
#include <QString>
#include <memory>

namespace Ui {
class CAboutDlg;
}

namespace pyrelle {

class CAboutDlg final : public QDialog {
  Q_OBJECT

 public:
  explicit CAboutDlg(QWidget* parent = nullptr);
  ~CAboutDlg() override;

  QString versionText;  // the banner; empty until the box is initialised

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  std::unique_ptr<Ui::CAboutDlg> ui_;
  bool initialised_ = false;
};

}  // namespace pyrelle
