#pragma once
// A real main window on the offscreen platform, its behaviour bound to it, with scripted file
// dialog and message boxes.

#include <QAbstractButton>
#include <QString>
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "scripted_dialogs.h"
#include "test_support.h"
#include "window/control_ids.h"
#include "window/pyrelle_dlg.h"
#include "window/qt/pyrelle_view.h"

namespace pyrelle::test {

class WindowTest : public ::testing::Test {
 protected:
  static constexpr const char* kAppName = "pyrelle";

  void SetUp() override;
  void TearDown() override;

  // Destroys the behaviour and leaves the view, to see what still reaches it.
  void destroyBehaviour();

  QWidget* control(ControlId id) const { return view->control(id); }
  QAbstractButton* button(ControlId id) const;
  QString fieldText(ControlId id) const;  // a line edit's text
  std::string logText() const { return view->logText(); }
  bool isEnabled(ControlId id) const { return control(id)->isEnabled(); }
  QWidget* focusedWidget() const { return view->focusWidget(); }

  // Browse with the file dialog answering `path` (or cancelled when none).
  void browse(const std::optional<std::filesystem::path>& path);
  std::filesystem::path writeImage(const std::string& name, const std::string& text);

  ScriptedDialogs dialogs;
  TempDir temp;
  std::unique_ptr<PyrelleView> view;
  std::unique_ptr<PyrelleDlg> dlg;
};

}  // namespace pyrelle::test
