#pragma once
// The main window as start-up runs it: the Qt view with PyrelleDlg bound to it. The behaviour
// goes first when the window is destroyed, so a running upload has stopped before the widgets
// it reported to are gone.

#include <QString>
#include <functional>

#include "window/pyrelle_dlg.h"
#include "window/qt/pyrelle_view.h"

namespace pyrelle {

class PyrelleWindow {
 public:
  PyrelleWindow(QString appName, IStandardDialogs& dialogs,
                std::function<void(QWidget* parent)> aboutBox)
      : view_(std::move(appName), dialogs, std::move(aboutBox)), dlg_(view_) {
    view_.bind(&dlg_);
  }
  ~PyrelleWindow() { view_.bind(nullptr); }
  PyrelleWindow(const PyrelleWindow&) = delete;
  PyrelleWindow& operator=(const PyrelleWindow&) = delete;

  PyrelleView& view() { return view_; }
  PyrelleDlg& dlg() { return dlg_; }

 private:
  PyrelleView view_;
  PyrelleDlg dlg_;
};

}  // namespace pyrelle
