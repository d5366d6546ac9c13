#pragma once
// The Qt view of the main window: dialog template 102 (resources/pyrelle_dlg.ui) as real
// widgets, offering them to PyrelleDlg as window services and handing it the window's events.
// It holds no behaviour of its own.

#include <QDialog>
#include <QHash>
#include <functional>
#include <memory>

#include "window/control_ids.h"
#include "window/window_services.h"

class QMenu;

namespace Ui {
class PyrelleDlg;
}

namespace pyrelle {

class IStandardDialogs;
class PyrelleDlg;

class PyrelleView final : public QDialog, public IWindowServices {
  Q_OBJECT

 public:
  // `appName` captions the message boxes; `aboutBox` opens the About box over its argument.
  PyrelleView(QString appName, IStandardDialogs& dialogs,
              std::function<void(QWidget* parent)> aboutBox, QWidget* parent = nullptr);
  ~PyrelleView() override;

  // Events go to `dlg` from now on; nullptr stops them. The window is initialised
  // (PyrelleDlg::initWindow) when it is first shown.
  void bind(PyrelleDlg* dlg);

  QWidget* control(ControlId id) const;
  const QString& appName() const { return appName_; }

  // The window menu: Minimize, Close, a separator and the About entry. The caller owns it.
  QMenu* createSystemMenu(QWidget* parent);

  // IWindowServices
  std::string logText() const override;
  void setLogText(const std::string& text) override;
  int logTextLength() const override;
  void placeLogCaret(int position) override;
  void insertLogTextAtEnd(const std::string& text) override;
  void setControlText(ControlId id, const std::string& text) override;
  void addListEntry(ControlId id, const std::string& text) override;
  void selectListEntry(ControlId id, int index) override;
  int selectedListIndex(ControlId id) const override;
  std::string selectedListText(ControlId id) const override;
  bool isChecked(ControlId id) const override;
  void setProgressPos(std::int32_t position) override;
  void setProgressRange(std::int32_t low, std::int32_t high) override;
  void setProgressStep(std::int32_t step) override;
  void stepProgress() override;
  void enableControl(ControlId id, bool enable) override;
  void setFocus(ControlId id) override;
  void repaintNow() override;
  void beginWaitCursor() override;
  void endWaitCursor() override;
  void flashTaskbarButton() override;
  BoxAnswer messageBox(const MessageBoxParams& box) override;
  std::optional<std::string> openFileDialog(const std::string& initialDir,
                                            const std::vector<FileFilter>& filters) override;
  void showAboutBox() override;
  void endDialog(DialogResult result) override;
  void runOnWindowThread(std::function<void()> action) override;
  void runOnWindowThreadAfter(std::chrono::milliseconds delay,
                              std::function<void()> action) override;

  // Esc, the close box and Alt+F4 end here: the behaviour decides.
  void reject() override;
  // The dialog's OK command is Exit.
  void accept() override;

 protected:
  void showEvent(QShowEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;

 private:
  template <typename Widget>
  Widget* controlAs(ControlId id) const;

  std::unique_ptr<Ui::PyrelleDlg> ui_;
  QString appName_;
  IStandardDialogs& dialogs_;
  std::function<void(QWidget*)> aboutBox_;
  PyrelleDlg* dlg_ = nullptr;
  bool initialised_ = false;
  QHash<int, QWidget*> controls_;
  std::int32_t progressStep_ = 10;  // a progress bar's own default
};

}  // namespace pyrelle
